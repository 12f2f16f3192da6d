#pragma once
// The network's nodelist in its distribution text format: one system a line,
// "keyword,number,name,location,sysop,phone,speed,flags"; the keyword empty for a node
// or Zone, Region, Host, Hub, Pvt, Hold, Down; names written with underscores for
// spaces; lines starting ';' are comments. A coordinator's nodelist comes from outside,
// so every line is read strictly and a wrong one is named, never guessed at.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "form/application_layout.h"
#include "netmail/address.h"

namespace appgen::inbox {

// The longest line the format allows, without its line end.
inline constexpr std::size_t kMostNodelistLine = 157;

struct NodelistLine {
  std::string keyword;  // "", "Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down"
  std::uint16_t number = 0;
  std::string name;
  std::string location;
  std::string sysop;
  std::string phone;  // "1-312-555-0100" or "-Unpublished-"
  std::uint32_t speed = 0;
  std::vector<std::string> flags;
};

// Parses one line (no line end, not a comment); nothing with `problem` set to one
// sentence when it breaks a rule.
std::optional<NodelistLine> ParseNodelistLine(std::string_view line, std::string& problem);

std::string FormatNodelistLine(const NodelistLine& line);

struct NodelistSystem {
  FtnAddress address;  // zone 0 when the list names none above the system
  NodelistLine line;
};

struct Nodelist {
  std::vector<NodelistSystem> systems;
  std::vector<std::string> problems;  // "line 12: ..." for each line passed over
};

// Reads a whole nodelist: lines ended by CR LF or LF, an end-of-file byte (1Ah) ends it.
Nodelist ParseNodelist(std::string_view text);

// Reads the file (a regular file of at most 64 MiB, refused by its size before it is
// read); throws std::runtime_error with one sentence when it cannot be read.
Nodelist LoadNodelist(const std::string& file);

// The highest node number in `net`, of the nodelist's and the numbers `given` to
// accepted applicants there, plus one; nothing when the nodelist has no such net.
std::optional<std::uint16_t> NextFreeNode(const Nodelist& nodelist, std::uint16_t net,
                                          const std::set<std::uint16_t>& given = {});

// The zone `net` lies in, from the nodelist.
std::optional<std::uint16_t> ZoneOfNet(const Nodelist& nodelist, std::uint16_t net);

bool NodeTaken(const Nodelist& nodelist, std::uint16_t net, std::uint16_t node);

// A name, location or sysop field from UTF-8 text: spaces as underscores, accented
// letters as plain ones, commas and anything else a field cannot hold left out.
std::string NodelistField(std::string_view text);

// The applicant's line for node `node`, from the answers (UTF-8) as they stand:
// name, location ("City_ST"), sysop, the BBS number as an international telephone number,
// the modem speed as a baud field, and the flags the answers plainly give. `notes` gets
// a sentence for each thing left for the coordinator to settle.
NodelistLine DraftNodelistLine(const ApplicationAnswers& answers, std::uint16_t node,
                               std::vector<std::string>& notes);

}  // namespace appgen::inbox
