// SPDX-License-Identifier: GPL-3.0-or-later
// Every text duplinca-red's player reads of what the rooms below report: the peer connection's,
// the router's and the discovery's, worded here from the values they give.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "network/discovery/announcer.h"
#include "network/discovery/trouble.h"
#include "network/ice/engine.h"
#include "network/peer/joiner.h"
#include "network/router/port_mapper.h"

namespace network::launcher {

// The peer as the player reads it: its address, and its build and version when it greeted
// (and that it is an older launcher, when it is).
QString describedPeer(const peer::Connection& c);

// What a waiting game tells its player: the port, and the addresses another machine joins;
// then its code, when it asks for one (in its plain form; empty: none).
QString waitingText(quint16 port, const QStringList& addresses, const std::string& code = {});
// What it tells him of its code, which every joiner must give.
QString codeText(const std::string& code);
// What the join page says of a code typed that is none.
QString badCodeText();

// What the waiting side says of `count` connections turned away, the last from `from`.
QString turnedAwayText(peer::Refusal refusal, const QString& from, int count);

// Why the waiting side cannot wait, why a join came to nothing, and the other side's no.
QString listenFailureText(const peer::ListenFailure& failure);
QString joinFailureText(const peer::JoinFailure& failure);
QString turnedDownText(peer::Declined why);

// How a player asks for raw play where he reads it: on the command line, or on the join page.
enum class RawChoice { Option, CheckBox };
// What a joiner says as it waits: for the greeting, still for it (and how to join a bridge),
// or for the next attempt.
QString joinWaitText(const peer::JoinWait& what, RawChoice how);
// What a joiner says when its peer answered with bytes that are no greeting.
QString notOursText(const peer::JoinFailure& failure, RawChoice how);
// What the waiting page says of a joiner who left before the player's answer.
QString joinerLeftText(const peer::Connection& c);

// What the terminal says of the way in: the address and port, and when that address is not
// the internet's, that the game may not be reachable and what to do.
QString terminalWayInText(const router::MappedPort& mapping);
// What the way in says when the router's outside address is not the internet's.
QString notTheInternetText(quint16 port);
// Why no router mapped the port, each way of asking's reason in turn.
QString unmappedText(const router::Unmapped& why);
// Whether the game offers a word for ICE beside its port (not when it plays raw).
enum class Through { PortOnly, Ice };
// What the terminal says when no router mapped the port, or none maps it any more: why, and
// what to do.
QString noRouterText(const router::Unmapped& why, quint16 port, Through through);
// What the waiting page says then: that the internet does not reach the game (or its port),
// and the same.
QString pageNoWayInText(const router::Unmapped& why, quint16 port, Through through);

// The way through routers that forward nothing (ICE), as the terminal or the dialog's pages
// offer it: the same words where they say the same thing.
enum class Place { Terminal, Dialog };
// What the player reads once gathering is done: whether a STUN server answered (when one was
// given), and whether the relay gave an address.
QString gatheredText(const ice::Gathered& g, const ice::Servers& servers);
// Why --turn cannot be used: its password is nowhere.
QString turnPasswordMissingText();
// The terminal's line for the joiner to type when the port does not reach the game, its word in it.
QString iceLineText(const std::string& joinLine);
// What the waiting page says of the ICE word its invitation now carries.
QString iceInvitationText();
// How the waiting side is given the joiner's answer.
QString pasteAnswerText(Place where);
QString searchingPathText();
QString alreadySearchingText();
// What the joiner says when TCP reached nothing and ICE is tried, and once its answer is ready.
QString iceTriedText();
QString sendAnswerText(Place where);
QString answerCopiedText(const QString& answer);
// What the join page says of the ICE word of an invitation pasted: taken, or why not.
QString iceTakenText();
QString iceRefusedText(ice::Refusal refusal);
// No path was found, or it could not be made: `why` (the engine's) and what happens next.
QString noPathText(const QString& why, ice::Side side);

// Why a game is not announced or no list of games can be had, for the log.
QString discoveryText(const discovery::Trouble& trouble);
// Says on standard error, for the log, each time the game is not announced.
void logFailures(discovery::GameAnnouncer& announcer);

}  // namespace network::launcher
