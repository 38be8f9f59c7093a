// SPDX-License-Identifier: GPL-3.0-or-later
// The port adapter on a real pty pair, the test playing the other machine on the master.
#include "link/serial_line.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include "pty_pair.h"

namespace {

using namespace std::chrono_literals;
using playerlink::SerialLine;
using ptytest::PtyPair;
using ptytest::runEvents;

constexpr auto kWait = 5s;  // generous: a loaded two-core machine under sanitizers

std::vector<std::string> readsOf(const QSignalSpy& spy) {
    std::vector<std::string> reads;
    for (const auto& args : spy) reads.push_back(args.at(0).value<std::string>());
    return reads;
}

class SerialLineOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.slavePath().empty());
        pty.unsettleSlave();
    }
    void openLine() { ASSERT_EQ(line->open(path()), QString()); }
    QString path() const { return QString::fromStdString(pty.slavePath()); }

    PtyPair pty;
    std::unique_ptr<SerialLine> line = std::make_unique<SerialLine>();
    QSignalSpy reads{line.get(), &SerialLine::received};
    QSignalSpy losses{line.get(), &SerialLine::lost};
};

TEST_F(SerialLineOnPty, OpensRawAt9600EightNoneOneWithoutFlowControl) {
    openLine();
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
    EXPECT_TRUE(::cfgetispeed(&t) == B9600 || ::cfgetispeed(&t) == 0);  // 0: same as output
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB) << "two stop bits";
    EXPECT_FALSE(t.c_cflag & CRTSCTS) << "RTS/CTS";
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY)) << "XON/XOFF";
    // Raw both ways: every byte as it is, nothing added, no line editing, no signals.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IGNBRK | PARMRK));
    EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(SerialLineOnPty, AStartLeavesAsItsSixteenBytesAndThenHandsOverTheEmptyRead) {
    openLine();
    line->send(game::Word::Empezado);
    line->send(game::Word::iniciado);
    // The start button looks at the received text after its first write: the empty read of
    // send complete must not come while the button is still at work.
    EXPECT_EQ(reads.count(), 0);

    EXPECT_EQ(pty.read(16, kWait), "Empezadoiniciado");
    EXPECT_EQ(pty.read(1, 300ms), "") << "nothing may follow the two words";
    if (reads.isEmpty()) reads.wait(int(std::chrono::milliseconds(kWait).count()));
    ASSERT_FALSE(reads.isEmpty());
    for (const auto& read : readsOf(reads)) EXPECT_EQ(read, "");
}

TEST_F(SerialLineOnPty, BytesThatWaitedBeforeTheOpenAreDiscarded) {
    pty.write("Perdiste");  // sent while this program was not listening yet
    runEvents(50ms);
    openLine();
    pty.write("Continua");
    ASSERT_TRUE(reads.wait(int(std::chrono::milliseconds(kWait).count())));
    runEvents(100ms);
    EXPECT_EQ(readsOf(reads), std::vector<std::string>{"Continua"});
}

TEST_F(SerialLineOnPty, ReadsKeepEveryByteNulsIncluded) {
    openLine();
    const std::string bytes("\0a\r\n\xff\x80\x11\x13\0", 9);  // NULs, line ends, Latin-1, XON/XOFF
    pty.write(bytes);
    const QDeadlineTimer deadline(kWait);
    std::string got;
    while (got.size() < bytes.size() && !deadline.hasExpired()) {
        runEvents(20ms);
        got.clear();
        for (const auto& read : readsOf(reads)) got += read;
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(SerialLineOnPty, WordsArriveWholeFromOneByteChunksAndAnUnfinishedOneAfterTheGap) {
    line->setFrameGap(500ms);  // wide, so a stalled test thread cannot cut a word in two
    openLine();
    pty.writeByteByByte("Empezadoiniciado", 2ms);
    pty.writeByteByByte("Cont", 2ms);
    EXPECT_EQ(readsOf(reads), (std::vector<std::string>{"Empezado", "iniciado"}));
    ASSERT_TRUE(reads.wait(int(std::chrono::milliseconds(kWait).count())));
    EXPECT_EQ(readsOf(reads), (std::vector<std::string>{"Empezado", "iniciado", "Cont"}));
}

TEST_F(SerialLineOnPty, PerdisteIsOnTheLineBeforeThePortCloses) {
    openLine();
    line->send(game::Word::Continua);
    line->drain();  // no event loop from here on: nothing but drain() may move the bytes
    EXPECT_EQ(pty.read(8, kWait, PtyPair::Events::Hold), "Continua");

    line->send(game::Word::Perdiste);
    line.reset();  // what a program does as it ends
    EXPECT_EQ(pty.read(8, kWait, PtyPair::Events::Hold), "Perdiste");
}

// Over a network the launcher's pty is no port the player chose: the box names the connection;
// over a cable the text stays what it always was.
TEST_F(SerialLineOnPty, ALostLinkNamesTheLineAsThePlayerKnowsIt) {
    EXPECT_EQ(playerlink::lostLinkMessage("/dev/ttyS0"),
              "Se ha perdido la conexión con el otro equipo (puerto serie /dev/ttyS0). La partida no puede continuar.");
    line->setShownName(QStringLiteral("conexión con 192.0.2.7"));
    openLine();
    pty.closeMaster();
    ASSERT_TRUE(losses.wait(int(std::chrono::milliseconds(kWait).count())));
    EXPECT_EQ(losses.at(0).at(0).toString(), "Se ha perdido la conexión con el otro equipo (conexión con 192.0.2.7). "
                                              "La partida no puede continuar.");
}

TEST_F(SerialLineOnPty, TheOtherEndGoingAwayLosesTheLinkOnceWithoutSpinning) {
    openLine();
    pty.closeMaster();  // what a pulled cable looks like
    ASSERT_TRUE(losses.wait(int(std::chrono::milliseconds(kWait).count())));
    EXPECT_FALSE(line->isOpen());
    const QString message = losses.at(0).at(0).toString();
    EXPECT_TRUE(message.contains(QStringLiteral("perdido la conexión con el otro equipo"))) << message.toStdString();
    EXPECT_TRUE(message.contains(path())) << message.toStdString();

    // A port left open after the error raises it without end, a whole core busy.
    const auto before = ptytest::processorTime();
    runEvents(1s);
    EXPECT_LT(ptytest::processorTime() - before, 400ms);
    EXPECT_EQ(losses.count(), 1);

    line->send(game::Word::Perdiste);  // the rules may still write; nothing happens
    line->drain();
    runEvents(50ms);
    EXPECT_EQ(losses.count(), 1);
}

TEST(SerialLineOpen, FailuresNameThePortAndTheReason) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ttyS0"));
    SerialLine line;
    EXPECT_EQ(line.open(missing), playerlink::openFailureMessage(missing, playerlink::OpenFailure::Missing));
    EXPECT_FALSE(line.isOpen());

    // Another program holds the port: Qt finds its lock file and says "permission".
    PtyPair pty;
    const QString path = QString::fromStdString(pty.slavePath());
    SerialLine holder;
    ASSERT_EQ(holder.open(path), QString());
    SerialLine second;
    EXPECT_EQ(second.open(path), playerlink::openFailureMessage(path, playerlink::OpenFailure::InUse));
}

TEST(SerialLineOpen, PermissionDeniedSaysHowToGetAccess) {
    const QString path = QStringLiteral("/dev/ttyUSB0");
    const QString message = playerlink::openFailureMessage(path, playerlink::OpenFailure::PermissionDenied);
    EXPECT_TRUE(message.contains(path));
    EXPECT_TRUE(message.contains(QStringLiteral("sudo usermod -aG dialout $USER")));
    EXPECT_TRUE(message.contains(QStringLiteral("vuelve a iniciar la sesión")));

    PtyPair pty;
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
    const QString slave = QString::fromStdString(pty.slavePath());
    // Root may open any device: as root, the open is tried as "nobody", keeping root as the
    // saved user so that it can be taken back.
    const uid_t user = ::getuid();
    if (user == 0) {
        ASSERT_EQ(::setresuid(65534, 65534, 0), 0);
    }
    const QString failure = SerialLine().open(slave);
    if (user == 0) {
        ASSERT_EQ(::setresuid(0, 0, 0), 0);
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("no tienes permiso"))) << failure.toStdString();
}

}  // namespace
