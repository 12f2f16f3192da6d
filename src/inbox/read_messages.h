#pragma once
// appgen-inbox read: the messages stored in a netmail folder (N.msg) or a JAM area,
// printed as UTF-8 text with their header, so that netmail can be read on a machine
// without a message reader. Reads only; nothing is marked read or changed.

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appgen::inbox {

// The character set a message's CHRS kludge names; code page 437 when it names none or
// one not known here.
enum class Charset { Cp437, Latin1, Utf8 };

Charset CharsetOfKludges(std::span<const std::string> kludges);

// `bytes` in `charset` as UTF-8 that is safe on a terminal: every control character but
// tab shown as a visible stand-in, never passed on. With `lines`, a CR (and a CR LF, or a
// lone LF) ends a line as '\n'; without, it is a stand-in too.
std::string PrintableText(std::string_view bytes, Charset charset, bool lines);

// `read FOLDER [--kludges]`: FOLDER is a netmail folder (its N.msg files, by number), one
// stored message (N.msg), a JAM area (its base name, as a tosser's settings give it, or
// one of its files), or a folder holding JAM areas. Exit code: 0 read, 1 something could not be read (one
// sentence each on `errors`, the rest printed), 2 a mistake on the command line.
int RunRead(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors);

}  // namespace appgen::inbox
