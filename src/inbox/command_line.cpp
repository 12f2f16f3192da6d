/*
 * Implements the appgen-inbox command line: it parses the arguments into Options, then runs one
 * command against the inbox database and settings. RunInbox handles 'read' and the help command
 * before any settings or database are opened. For the other commands it builds an Inbox, which
 * loads the settings and opens the store read-only or read-write depending on the command.
 * UsageError maps to exit 2 with the usage text, and other exceptions map to exit 1. Inbox's
 * commands share helpers that load the nodelist, assess all entries and draft a node number, and
 * accept, decline and reply do their reading and writing inside one transaction on the store.
 */
#include "inbox/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "files/bounded_read.h"
#include "inbox/checks.h"
#include "inbox/listing.h"
#include "inbox/nodelist.h"
#include "inbox/read_messages.h"
#include "inbox/reply.h"
#include "inbox/scan.h"
#include "inbox/settings.h"
#include "inbox/store.h"
#include "netmail/message.h"

namespace appgen::inbox {

namespace {

constexpr const char* kUsage =
    "Usage: appgen-inbox [--db FILE] [--config FILE] [--nodelist FILE] COMMAND ...\n"
    "  scan [--rebuild] [--web DIR] [SOURCE...]   take in what is new from the sources\n"
    "  list [--csv | --csv-raw | --json] [--state STATE] [--since DATE] [--width N]\n"
    "  show N                                     one application, with what the checks found\n"
    "  nodelist N [--net NET] [--node NODE]       draft the applicant's nodelist line\n"
    "  reply N (--accept | --decline | --text FILE) [--net NET] [--node NODE] [--again]\n"
    "  accept N [--net NET --node NODE] | decline N   note a decision without answering yet\n"
    "  nodes [--net NET]                          the numbers given out that the nodelist lacks\n"
    "  read FOLDER [--kludges]                    print a netmail folder's or JAM area's messages\n"
    "The database is inbox.db and the settings inbox.cfg in the current folder unless named.\n";

// A mistake on the command line.
struct UsageError {
  std::string what;
};

// Every option is accepted with every command; a command reads only the options it uses and
// ignores the rest.
struct Options {
  std::string db = std::string(kDatabaseFile);
  std::string config;
  std::string nodelist;
  std::string command;
  std::vector<std::string> operands;
  bool rebuild = false;
  std::vector<std::string> web;
  bool csv = false;
  bool csvRaw = false;
  bool json = false;
  bool again = false;
  std::string state;
  std::string since;
  std::optional<std::size_t> width;
  std::optional<std::uint16_t> net;
  std::optional<std::uint16_t> node;
  std::string decision;  // reply: "accepted", "declined" or "" with --text
  std::string textFile;
};

// Five digits at most keeps stoul far from overflow before the range test. For example, --net
// 65536 passes the length test and fails on most, while '-1' or '1e3' fail the character test.
std::uint16_t Number(const std::string& option, const std::string& value, unsigned long most) {
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(value) > most)
    throw UsageError{option + " takes a number from 0 to " + std::to_string(most)};
  return static_cast<std::uint16_t>(std::stoul(value));
}

Options Parse(std::span<const std::string> arguments) {
  Options options;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& argument = arguments[k];
    // Consumes the next argument as this option's value by advancing k, so the loop does not see
    // it again; a trailing option with no value is a usage error.
    const auto value = [&]() -> const std::string& {
      if (k + 1 >= arguments.size()) throw UsageError{argument + " needs a value"};
      return arguments[++k];
    };
    if (argument == "--db") {
      options.db = value();
    } else if (argument == "--config") {
      options.config = value();
    } else if (argument == "--nodelist") {
      options.nodelist = value();
    } else if (argument == "--rebuild") {
      options.rebuild = true;
    } else if (argument == "--web") {
      options.web.push_back(value());
    } else if (argument == "--csv") {
      options.csv = true;
    } else if (argument == "--csv-raw") {
      options.csvRaw = true;
    } else if (argument == "--again") {
      options.again = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--state") {
      options.state = value();
    } else if (argument == "--since") {
      options.since = value();
    } else if (argument == "--width") {
      options.width = Number(argument, value(), 1000);
    } else if (argument == "--net") {
      options.net = Number(argument, value(), 65535);
    } else if (argument == "--node") {
      options.node = Number(argument, value(), 32767);
    } else if (argument == "--accept" || argument == "--decline") {
      if (!options.decision.empty()) throw UsageError{"--accept and --decline exclude each other"};
      options.decision = argument == "--accept" ? "accepted" : "declined";
    } else if (argument == "--text") {
      options.textFile = value();
    } else if (argument.starts_with("--")) {
      throw UsageError{"unknown option " + argument};
    } else if (options.command.empty()) {
      options.command = argument;
    } else {
      options.operands.push_back(argument);
    }
  }
  // Counts each set flag as 0 or 1, so any two output formats together are refused.
  if (int{options.csv} + int{options.csvRaw} + int{options.json} > 1)
    throw UsageError{"--csv, --csv-raw and --json exclude each other"};
  return options;
}

// Twelve digits at most keeps stoll within range; a sign, a space, no operand or two operands all
// end in a usage error naming the command.
std::int64_t ApplicationNumber(const Options& options) {
  if (options.operands.size() != 1 || options.operands[0].empty() ||
      options.operands[0].size() > 12 ||
      options.operands[0].find_first_not_of("0123456789") != std::string::npos)
    throw UsageError{options.command + " takes one application's number"};
  return std::stoll(options.operands[0]);
}

// --width wins, then the terminal's column count when standard output is a terminal, then COLUMNS
// if it holds 1 to 999, else 80; piped output with no COLUMNS set gets 80.
std::size_t TerminalWidth(const Options& options) {
  if (options.width) return *options.width;
  winsize size{};
  if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0 && value < 1000) return static_cast<std::size_t>(value);
  }
  return 80;
}

// A reply's text: far less than the 64 KB a netmail message is read up to.
constexpr std::size_t kMostReplyText = 64 * 1024;

// Reads at most kMostReplyText bytes through ReadBoundedFile. Its BoundedReadError becomes a
// runtime_error prefixed 'The text', and no value at all is reported as a missing file; both reach
// RunInbox as exit 1.
std::string ReadTextFile(const std::string& file) {
  try {
    if (auto text = ReadBoundedFile(file, kMostReplyText)) return std::move(*text);
  } catch (const BoundedReadError& error) {
    throw std::runtime_error("The text " + std::string(error.what()));
  }
  throw std::runtime_error("The text " + file + " does not exist.");
}

// The commands that only read the inbox.
Access AccessFor(const std::string& command) {
  // Every other word, including an unknown or empty command, opens the store for writing, because
  // the store is opened in Inbox's constructor before Run rejects a bad command.
  for (const char* reading : {"list", "show", "nodelist", "nodes"}) {
    if (command == reading) return Access::ReadOnly;
  }
  return Access::ReadWrite;
}

// Local time as 'YYYY-MM-DD HH:MM:SS', stored as the time a reply was sent; localtime_r fills the
// caller's own struct.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return text.data();
}

class Inbox {
 public:
  // settings_ and store_ are built from the parameter, not from the members. options_ keeps a
  // reference, so the Options must outlive the Inbox, as RunInbox's local does.
  Inbox(const Options& options, std::ostream& out, std::ostream& errors, std::string version)
      : options_(options), out_(out), errors_(errors), version_(std::move(version)),
        settings_(options.config.empty() ? LoadInboxSettings(std::string(kSettingsFile), false)
                                         : LoadInboxSettings(options.config, true)),
        store_(options.db, AccessFor(options.command)) {}

  int Run() {
    const std::string& command = options_.command;
    if (command == "scan") return Scan();
    if (command == "list") return List();
    if (command == "show") return Show();
    if (command == "nodelist") return DraftLine();
    if (command == "reply") return Reply();
    if (command == "accept" || command == "decline") return Decide(command == "accept");
    if (command == "nodes") return Nodes();
    // Reached with an empty command when only options were given.
    throw UsageError{command.empty() ? "no command given" : "unknown command " + command};
  }

 private:
  int Missing(std::int64_t id) {
    errors_ << "appgen-inbox: there is no application " << id << " in " << options_.db << ".\n";
    return 1;
  }

  // Sources named on the command line replace those in the settings entirely. Plain sources leave
  // their kind to be found (nullopt), and --web ones are marked Web.
  int Scan() {
    std::vector<ScanSource> sources;
    const auto add = [&](const std::string& folder, std::optional<SourceKind> kind) {
      sources.push_back({folder, kind});
    };
    if (options_.operands.empty() && options_.web.empty()) {
      for (const auto& folder : settings_.sources) add(folder, std::nullopt);
      for (const auto& folder : settings_.webInboxes) add(folder, SourceKind::Web);
    }
    for (const auto& folder : options_.operands) add(folder, std::nullopt);
    for (const auto& folder : options_.web) add(folder, SourceKind::Web);
    if (sources.empty())
      throw UsageError{"scan needs a source: on the command line, or 'source' in the settings"};
    const ScanReport report =
        inbox::Scan(store_, sources, {settings_.coordinator, settings_.coordinatorName},
                    options_.rebuild ? ScanMode::Rebuild : ScanMode::New);
    for (const std::string& note : report.notes) errors_ << "appgen-inbox: " << note << '\n';
    out_ << "Took in " << report.taken << (report.taken == 1 ? " application" : " applications");
    if (report.notApplications)
      out_ << " and " << report.notApplications
           << (report.notApplications == 1 ? " text that is" : " texts that are")
           << " not an application";
    out_ << ".\n";
    // Unread sources give exit 1 even when others were taken in, after the count has already been
    // printed.
    if (report.unreadSources) {
      errors_ << "appgen-inbox: " << report.unreadSources
              << (report.unreadSources == 1 ? " source was" : " sources were")
              << " not read; see above.\n";
      return 1;
    }
    return 0;
  }

  // Loaded afresh on each call. With no file named it gives an empty nodelist, which Assess
  // accepts and DraftFor refuses; problems in the file are reported and the rest is kept.
  Nodelist TheNodelist() {
    const std::string& file = options_.nodelist.empty() ? settings_.nodelist : options_.nodelist;
    if (file.empty()) return {};
    Nodelist nodelist = LoadNodelist(file);
    for (const std::string& problem : nodelist.problems)
      errors_ << "appgen-inbox: the nodelist " << file << ", " << problem << "; passed over.\n";
    return nodelist;
  }

  struct Assessed {
    std::vector<Entry> entries;
    std::vector<Assessment> assessments;
  };

  Assessed AssessAll(bool withLines = false) {
    Assessed all;
    all.entries = store_.Entries(withLines);
    all.assessments = Assess(all.entries, TheNodelist());
    return all;
  }

  // Filters only after assessing all entries, since a state such as a duplicate depends on earlier
  // entries that the filter might drop.
  int List() {
    if (!options_.operands.empty()) throw UsageError{"list takes no operands"};
    const Assessed all = AssessAll();
    std::vector<Row> rows;
    for (std::size_t k = 0; k < all.entries.size(); ++k) {
      const Entry& entry = all.entries[k];
      // The state is matched as a prefix: --state duplicate matches 'duplicate of 7', and --state
      // answered matches 'answered (accepted)'.
      if (!options_.state.empty() && !all.assessments[k].state.starts_with(options_.state))
        continue;
      // Compared as text, not as parsed dates, so the order is right only when both are written
      // most significant part first.
      if (!options_.since.empty() && entry.arrived < options_.since) continue;
      // The rows point into all, which lives until the end of this method.
      rows.push_back({&entry, &all.assessments[k]});
    }
    if (options_.csv || options_.csvRaw) {
      out_ << CsvText(rows, options_.csv ? CsvCells::Neutralised : CsvCells::Exact);
    } else if (options_.json) {
      out_ << JsonText(rows);
    } else {
      out_ << TableText(rows, TerminalWidth(options_));
    }
    return 0;
  }

  // The entry numbered as the operand says, with its assessment; nothing when missing.
  std::optional<std::size_t> Numbered(const Assessed& all) {
    const std::int64_t id = ApplicationNumber(options_);
    for (std::size_t k = 0; k < all.entries.size(); ++k) {
      if (all.entries[k].id == id) return k;
    }
    // Reports the missing number itself, so callers only return 1.
    Missing(id);
    return std::nullopt;
  }

  int Show() {
    // All entries are assessed even to show one, since its checks compare it with the earlier
    // ones.
    const Assessed all = AssessAll();
    const auto k = Numbered(all);
    if (!k) return 1;
    out_ << ShowText({&all.entries[*k], &all.assessments[*k]});
    return 0;
  }

  struct Draft {
    FtnAddress address;
    NodelistLine line;
    std::vector<std::string> notes;
  };

  // The numbers given to accepted applicants in `net`, but for application `except`'s.
  std::set<std::uint16_t> GivenNumbers(std::uint16_t net, std::int64_t except) {
    // Only the net is compared, not the zone, and nodes that fail to parse are passed over.
    // Excluding the application itself lets it keep its own number when drafted again.
    std::set<std::uint16_t> given;
    for (const Entry& entry : store_.Entries()) {
      if (entry.id == except || entry.node.empty() || entry.decision != "accepted") continue;
      std::string problem;
      if (const auto address = ParseFtnAddress(entry.node, problem); address && address->net == net)
        given.insert(address->node);
    }
    return given;
  }

  // The applicant's number and line: --node when given, else the number the application
  // was given before, else the next one free in the nodelist and among those given out.
  std::optional<Draft> DraftFor(const Entry& entry) {
    if (!entry.IsApplication()) {
      errors_ << "appgen-inbox: " << entry.id << " is not an application: " << entry.fault << '\n';
      return std::nullopt;
    }
    // --net overrides the settings; with neither, the result is a usage error and exit 2 rather
    // than a printed refusal.
    const auto net = options_.net ? options_.net : settings_.net;
    if (!net) throw UsageError{"the nodelist line needs --net NET (or 'net' in the settings)"};
    const Nodelist nodelist = TheNodelist();
    if (nodelist.systems.empty()) {
      errors_ << "appgen-inbox: the nodelist line needs a nodelist (--nodelist FILE, or "
                 "'nodelist' in the settings).\n";
      return std::nullopt;
    }
    // The zone comes from the nodelist's entry for the net, since the address needs one and the
    // command line gives only a net.
    const auto zone = ZoneOfNet(nodelist, *net);
    if (!zone) {
      errors_ << "appgen-inbox: the nodelist has no net " << *net << ".\n";
      return std::nullopt;
    }
    const std::set<std::uint16_t> given = GivenNumbers(*net, entry.id);
    std::string problem;
    const auto before = ParseFtnAddress(entry.node, problem);
    std::uint16_t node = 0;
    // An explicit --node must be free both in the nodelist and among the numbers given to other
    // accepted applicants.
    if (options_.node) {
      node = *options_.node;
      if (NodeTaken(nodelist, *net, node)) {
        errors_ << "appgen-inbox: the nodelist already gives " << *net << '/' << node
                << " to another system.\n";
        return std::nullopt;
      }
      if (given.contains(node)) {
        errors_ << "appgen-inbox: " << *zone << ':' << *net << '/' << node
                << " was given to another accepted applicant.\n";
        return std::nullopt;
      }
    } else if (before && before->net == *net) {
      node = before->node;
    } else if (const auto next = NextFreeNode(nodelist, *net, given)) {
      node = *next;
    } else {
      errors_ << "appgen-inbox: net " << *net << " has no free node number left.\n";
      return std::nullopt;
    }
    Draft draft;
    draft.address = {*zone, *net, node, 0, ""};
    // DraftNodelistLine adds its remarks to draft.notes, which DraftLine prints.
    draft.line = DraftNodelistLine(entry.answers, node, draft.notes);
    return draft;
  }

  // accept N [--node M], decline N: the decision, in the write lock so that no number
  // is given twice.
  int Decide(bool accept) {
    const std::int64_t id = ApplicationNumber(options_);
    // The transaction opens before Find, so the entry read and the decision written fall under the
    // same lock.
    Transaction transaction(store_.Db());
    const auto entry = store_.Find(id);
    if (!entry) return Missing(id);
    std::string node, nodeLine;
    // Only accept with --node drafts a number here. A plain accept keeps whatever node and line
    // the entry already has, possibly none, and decline stores both empty.
    if (accept && options_.node) {
      const auto draft = DraftFor(*entry);
      if (!draft) return 1;
      node = FormatFtnAddress(draft->address);
      nodeLine = FormatNodelistLine(draft->line);
    } else if (accept) {
      node = entry->node;
      nodeLine = entry->nodeLine;
    }
    store_.SetDecision(id, accept ? "accepted" : "declined", node, nodeLine);
    transaction.Commit();
    out_ << "Application " << id << " is " << (accept ? "accepted" : "declined")
         << (node.empty() ? "" : " as " + node) << ".\n";
    return 0;
  }

  // The numbers given out that the nodelist does not hold yet, as the lines of the
  // coordinator's segment for the next nodelist.
  int Nodes() {
    if (!options_.operands.empty()) throw UsageError{"nodes takes no operands"};
    const auto net = options_.net ? options_.net : settings_.net;
    const Nodelist nodelist = TheNodelist();
    std::vector<std::pair<FtnAddress, const Entry*>> given;
    // Held in a named vector because given keeps pointers into it until the output is written;
    // with no --net every net is listed.
    const std::vector<Entry> entries = store_.Entries();
    for (const Entry& entry : entries) {
      if (entry.node.empty() || entry.decision != "accepted") continue;
      std::string problem;
      const auto address = ParseFtnAddress(entry.node, problem);
      // Skips numbers that do not parse, that lie outside the chosen net, or that the nodelist
      // already holds.
      if (!address || (net && address->net != *net) ||
          NodeTaken(nodelist, address->net, address->node))
        continue;
      given.emplace_back(*address, &entry);
    }
    // Sorted by zone, net and node so the segment comes out in nodelist order, whatever the order
    // in which applicants were accepted.
    std::sort(given.begin(), given.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first.zone, a.first.net, a.first.node) <
             std::tie(b.first.zone, b.first.net, b.first.node);
    });
    for (const auto& [address, entry] : given) {
      // Each number prints a comment line starting with ';', followed by the stored nodelist line.
      out_ << "; " << FormatFtnAddress(address) << ", application " << entry->id << ", "
           << (entry->answered.empty() ? "not answered yet" : "answered " + entry->answered)
           << '\n'
           << entry->nodeLine << '\n';
    }
    // An empty list is not an error: the note goes to standard error and the exit code stays 0.
    if (given.empty()) errors_ << "appgen-inbox: no number given out is missing from the nodelist.\n";
    return 0;
  }

  int DraftLine() {
    const std::int64_t id = ApplicationNumber(options_);
    const auto entry = store_.Find(id);
    if (!entry) return Missing(id);
    const auto draft = DraftFor(*entry);
    if (!draft) return 1;
    // Only the line goes to standard output, so it can be redirected into a segment while the node
    // number and notes go to standard error.
    out_ << FormatNodelistLine(draft->line) << '\n';
    errors_ << "appgen-inbox: node " << FormatFtnAddress(draft->address) << " for application "
            << id << ".\n";
    for (const std::string& note : draft->notes) errors_ << "appgen-inbox: " << note << '\n';
    return 0;
  }

  // The state is read and the answer recorded under the database's write lock, taken
  // before anything is written: a reply that could not be recorded is never sent, and
  // an application already answered gets another only with --again.
  int Reply() {
    const std::int64_t id = ApplicationNumber(options_);
    // --text may come with --accept or --decline: the file supplies the text, and the decision is
    // still recorded.
    if (options_.decision.empty() && options_.textFile.empty())
      throw UsageError{"reply needs --accept, --decline or --text FILE"};
    Transaction transaction(store_.Db());
    const auto entry = store_.Find(id);
    if (!entry) return Missing(id);
    if (!entry->IsApplication()) {
      errors_ << "appgen-inbox: " << id << " is not an application: " << entry->fault << '\n';
      return 1;
    }
    if (!entry->answered.empty() && !options_.again) {
      errors_ << "appgen-inbox: application " << id << " was answered on " << entry->answered
              << " (MSGID " << entry->replyMsgid << "); nothing was written (--again sends "
              << "another answer).\n";
      return 1;
    }
    // Checked before any text is read, so a missing setting never reaches WriteReply.
    if (!settings_.coordinator || (settings_.netmailFolder.empty() && settings_.outboundFolder.empty())) {
      errors_ << "appgen-inbox: a reply needs the coordinator's address ('coordinator') and a "
                 "netmail folder ('netmail') or outbound ('outbound') in the settings.\n";
      return 1;
    }
    std::string text;
    if (!options_.textFile.empty()) {
      text = ReadTextFile(options_.textFile);
    } else if (options_.decision == "accepted") {
      // A configured text file replaces the default text for that decision.
      text = settings_.acceptText.empty() ? DefaultAcceptText() : ReadTextFile(settings_.acceptText);
    } else {
      text = settings_.declineText.empty() ? DefaultDeclineText()
                                           : ReadTextFile(settings_.declineText);
    }
    std::string node, nodeLine;
    // Drafted after the text is read so the node number and line can be appended to it; a failed
    // draft returns before anything is written.
    if (options_.decision == "accepted") {
      const auto draft = DraftFor(*entry);
      if (!draft) return 1;
      node = FormatFtnAddress(draft->address);
      nodeLine = FormatNodelistLine(draft->line);
      // Ends the text with a newline first, so 'Welcome' becomes 'Welcome', a blank line and then
      // the node lines.
      if (!text.empty() && !text.ends_with('\n')) text += '\n';
      text += "\nYour node number: " + node + "\nYour nodelist line:\n" + nodeLine + "\n";
    }
    ReplyPlan plan;
    // A netmail folder, when set, is preferred over the outbound.
    plan.route = settings_.netmailFolder.empty() ? NetmailRoute::Outbound : NetmailRoute::Folder;
    plan.folder = settings_.netmailFolder.empty() ? settings_.outboundFolder : settings_.netmailFolder;
    plan.from = *settings_.coordinator;
    plan.fromName = settings_.coordinatorName.value_or("Coordinator");
    plan.programId = "appgen-inbox " + version_;
    const ReplyOutcome outcome = WriteReply(plan, *entry, text);
    // --text alone records only that the application was answered; a decision is stored only when
    // one was given.
    if (!options_.decision.empty()) store_.SetDecision(id, options_.decision, node, nodeLine);
    store_.SetAnswered(id, Now(), outcome.msgid);
    transaction.Commit();
    out_ << "appgen-inbox: " << outcome.summary << ".\n";
    return 0;
  }

  const Options& options_;
  std::ostream& out_;
  std::ostream& errors_;
  std::string version_;
  InboxSettings settings_;
  Store store_;
};

}  // namespace

int RunInbox(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors,
             const std::string& version) {
  try {
    // Reading mail needs neither the settings nor the database.
    if (!arguments.empty() && arguments[0] == "read") return RunRead(arguments.subspan(1), out, errors);
    const Options options = Parse(arguments);
    // The help command prints the usage with exit 0 before any settings or database are opened.
    if (options.command == "help" || (arguments.size() == 1 && arguments[0] == "--help")) {
      out << kUsage;
      return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
      out << "appgen-inbox " << version << '\n';
      return 0;
    }
    Inbox inbox(options, out, errors, version);
    return inbox.Run();
  } catch (const UsageError& error) {
    // A usage mistake prints the message followed by the whole usage text, with exit 2.
    errors << "appgen-inbox: " << error.what << ".\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::string what = error.what();
    // Adds a final period only when one is missing, so messages that already end in one are not
    // doubled.
    if (!what.empty() && what.back() != '.') what += '.';
    errors << "appgen-inbox: " << what << '\n';
    return 1;
  }
}

}  // namespace appgen::inbox
