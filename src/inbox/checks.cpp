/*
 * Assesses the stored entries against one another and against the nodelist. Assess walks the
 * entries once in arrival order. Share keeps per-key indexes of earlier applications, keyed by
 * each application's digits-only BBS number and parsed address, so a later application can be
 * matched as a replacement by the same person or as a duplicate of another person's system. A
 * separate name-and-city index catches likelier coincidences. A second pass then settles each
 * entry's state, because a replacement is only known once the later entry has been seen, while the
 * number and address checks add their findings independently of the sameness ones.
 */
#include "inbox/checks.h"

#include <cctype>
#include <optional>
#include <unordered_map>

#include "inbox/reply.h"
#include "netmail/address.h"

namespace appgen::inbox {

namespace {

// Lowercases the text and collapses each run of spaces or underscores into one space, dropping
// leading and trailing runs, so 'John__Smith ' and ' john smith' both give 'john smith'; other
// whitespace such as tabs is kept as it is.
std::string Key(std::string_view text) {
  std::string key;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '_') {
      space = !key.empty();
      continue;
    }
    if (space) key += ' ';
    space = false;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

std::string Answer(const Entry& entry, Question question) {
  return AnswerTo(entry.answers, question);
}

std::optional<FtnAddress> RequestedAddress(const Entry& entry) { return OwnAddress(entry.answers); }

// The keys that make two applications the same system, each with its word and what the
// sentence calls it.
struct Sameness {
  const char* word;
  const char* what;
};
constexpr Sameness kSameNumber{"dup-number", "BBS number"};
constexpr Sameness kSameAddress{"dup-address", "FIDO address"};
constexpr Sameness kSameSysop{"same-sysop", "sysop name and city"};

// Gives a alone when b is empty, so a decision without a node shows no trailing space.
std::string Joined(const std::string& a, const std::string& b) {
  return b.empty() ? a : a + ' ' + b;
}

}  // namespace

// Exactly twelve characters, with dashes at positions 3 and 7 and digits everywhere else:
// '123-456-7890' passes, '1234567890' fails on length and '123 456 7890' fails on the dashes.
bool WellFormedNumber(std::string_view number) {
  if (number.size() != 12) return false;
  for (std::size_t k = 0; k < number.size(); ++k) {
    const bool dash = k == 3 || k == 7;
    if (dash ? number[k] != '-' : !std::isdigit(static_cast<unsigned char>(number[k])))
      return false;
  }
  return true;
}

namespace {

// The earlier applications that share one key (a BBS number, an address): the first of
// them, the first from another person than that one, and each person's latest. Looked up
// once per application, so that the checks take as long for a thousand applications of
// one number as for a thousand that differ.
struct SharedKey {
  std::size_t first = 0;
  std::string firstPerson;
  // Set at the first later application whose person differs from firstPerson; an application with
  // an empty person also counts as different when firstPerson is not empty.
  std::optional<std::size_t> firstOther;
  // Person key to the index of that person's latest application with this key; empty persons are
  // never entered.
  std::unordered_map<std::string, std::size_t> latestOf;
};

struct Sharing {
  std::optional<std::size_t> sameSystem;  // the first from another person
  // Which key gave sameSystem and the value shown for it; stays null while sameSystem is empty.
  const Sameness* sharedBy = nullptr;
  std::string sharedValue;
  std::optional<std::size_t> samePerson;  // the latest from the same person
};

// Called once per key for the same application, so sharing collects the earliest other system and
// the latest own application across both the number and the address. An empty key is neither
// looked up nor recorded, so missing numbers or unparsed addresses never match each other.
void Share(std::unordered_map<std::string, SharedKey>& index, const std::string& key,
           const std::string& person, std::size_t k, const Sameness& sameness,
           const std::string& shown, Sharing& sharing) {
  if (key.empty()) return;
  const auto [found, added] = index.try_emplace(key);
  SharedKey& shared = found->second;
  if (added) {
    shared.first = k;
    shared.firstPerson = person;
  } else {
    // Another person, or an unnamed applicant, matches the key's first application; the first
    // person again would only match themselves there, so they are pointed at firstOther instead.
    // Trace: Ann at 0, Bob at 1 and Ann at 2 with one number give sameSystem 1 and samePerson 0
    // when 2 arrives.
    const std::optional<std::size_t> other =
        person.empty() || shared.firstPerson != person ? std::optional(shared.first) : shared.firstOther;
    // Only an earlier index replaces what the other key found, so the number and the address
    // together name the earliest conflicting application.
    if (other && (!sharing.sameSystem || *other < *sharing.sameSystem)) {
      sharing.sameSystem = other;
      sharing.sharedBy = &sameness;
      sharing.sharedValue = shown;
    }
    if (!person.empty()) {
      if (const auto latest = shared.latestOf.find(person); latest != shared.latestOf.end()) {
        if (!sharing.samePerson || latest->second > *sharing.samePerson)
          sharing.samePerson = latest->second;
      }
    }
    // Recorded after the comparison so that an application is never its own other.
    if (!shared.firstOther && shared.firstPerson != person) shared.firstOther = k;
  }
  // Also done in the new-key branch, so the first applicant's own later application finds it.
  if (!person.empty()) shared.latestOf[person] = k;
}

}  // namespace

std::vector<Assessment> Assess(const std::vector<Entry>& entries, const Nodelist& nodelist) {
  std::vector<Assessment> out(entries.size());
  std::unordered_map<std::string, SharedKey> byNumber, byAddress;
  std::unordered_map<std::string, std::size_t> bySysop;  // name and city: the first
  std::vector<std::optional<std::size_t>> replacedBy(entries.size());
  // Keyed by the formatted address so it compares with addressKey; emplace keeps the first system
  // when the nodelist lists an address twice.
  std::unordered_map<std::string, const NodelistSystem*> listed;
  for (const NodelistSystem& system : nodelist.systems)
    listed.emplace(FormatFtnAddress(system.address), &system);

  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    Assessment& assessment = out[k];
    // Non-applications take no part in the indexes; their state is set in the second pass.
    if (!entry.IsApplication()) continue;
    const std::string number = Answer(entry, Question::BbsNumber);
    const std::string person = Key(Answer(entry, Question::Name));
    const auto address = RequestedAddress(entry);
    const std::string addressText = Answer(entry, Question::FidoAddress);
    const std::string city = Key(Answer(entry, Question::City));
    std::string numberKey;
    // Only the digits key the number, so '123-456-7890' and '(123) 456 7890' count as the same
    // BBS.
    for (const char c : number) {
      if (std::isdigit(static_cast<unsigned char>(c))) numberKey += c;
    }
    // Empty when the address does not parse, which Share then skips.
    const std::string addressKey = address ? FormatFtnAddress(*address) : std::string();

    // The same person again with the same number or address replaces their earlier
    // application; another person with either is a duplicate of the first.
    Sharing sharing;
    Share(byNumber, numberKey, person, k, kSameNumber, number, sharing);
    Share(byAddress, addressKey, person, k, kSameAddress, addressKey, sharing);
    std::optional<std::size_t> sameName;
    if (!person.empty() && !city.empty()) {
      // try_emplace keeps the first application with this name and city, so every later one points
      // at that first.
      const auto [found, added] = bySysop.try_emplace(person + '|' + city, k);
      if (!added) sameName = found->second;
    }

    // A replacement outranks a duplicate: in the Ann, Bob, Ann trace the third application
    // replaces the first even though Bob's shares the number too.
    if (sharing.samePerson) {
      // Recorded against the earlier entry, whose state the second pass then sets from it.
      replacedBy[*sharing.samePerson] = k;
      assessment.findings.push_back(
          {"replaces", "It replaces application " + std::to_string(entries[*sharing.samePerson].id) +
                           ", an earlier one from the same person."});
    } else if (sharing.sameSystem) {
      const std::string earlier = std::to_string(entries[*sharing.sameSystem].id);
      // Kept by the second pass only when no answer, decision or replacement outranks it.
      assessment.state = "duplicate of " + earlier;
      assessment.findings.push_back({sharing.sharedBy->word, std::string("The same ") +
                                                                 sharing.sharedBy->what + " (" +
                                                                 sharing.sharedValue +
                                                                 ") as application " + earlier + "."});
    } else if (sameName) {
      // Two systems whose sysops share a name and a city: worth a look, no more.
      assessment.findings.push_back(
          {kSameSysop.word, std::string("The same ") + kSameSysop.what + " (" +
                                Answer(entry, Question::Name) + ", " + Answer(entry, Question::City) +
                                ") as application " + std::to_string(entries[*sameName].id) +
                                ", with another BBS number and address."});
    }
    if (number.empty()) {
      assessment.findings.push_back({"no-number", "The BBS number is empty."});
    } else if (!WellFormedNumber(number)) {
      assessment.findings.push_back(
          {"bad-number", "The BBS number '" + number + "' is not in the form 123-456-7890."});
    }
    if (!addressText.empty() && !address) {
      std::string problem;
      // Parsed again only to get the problem text, since RequestedAddress returns just the
      // address.
      ParseFtnAddress(addressText, problem);
      assessment.findings.push_back({"bad-address", "The FIDO address '" + addressText +
                                                        "' does not parse (" + problem + ")."});
    } else if (address) {
      const auto found = listed.find(addressKey);
      // A finding arises only when the listed sysop differs from the applicant once both go
      // through Key; the same sysop at the listed address raises nothing.
      if (found != listed.end() &&
          Key(found->second->line.sysop) != Key(NodelistField(Answer(entry, Question::Name)))) {
        assessment.findings.push_back(
            {"in-nodelist", "The nodelist already gives " + addressKey + " to " +
                                found->second->line.name + " (" + found->second->line.sysop + ")."});
      }
    }
  }
  // The order of these tests sets the precedence: answered, then a decision, then not an
  // application, then replaced, then a duplicate already set, else new. For example, an answered
  // entry decided 'accepted' shows 'answered (accepted)'.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    Assessment& assessment = out[k];
    if (!entry.answered.empty()) {
      assessment.state = entry.decision.empty() ? "answered" : "answered (" + entry.decision + ")";
    } else if (!entry.decision.empty()) {
      assessment.state = Joined(entry.decision, entry.node);
    } else if (!entry.IsApplication()) {
      assessment.state = "not an application";
    } else if (replacedBy[k]) {
      assessment.state = "replaced by " + std::to_string(entries[*replacedBy[k]].id);
    } else if (assessment.state.empty()) {
      assessment.state = "new";
    }
  }
  return out;
}

}  // namespace appgen::inbox
