// SPDX-License-Identifier: GPL-3.0-or-later
// The version both programs carry; the Windows version record (duplinca.rc) says the same.
#pragma once

namespace window {

inline constexpr char kApplicationVersion[] = "1.00";

}  // namespace window
