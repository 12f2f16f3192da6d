#include "inbox/checks.h"

#include <cctype>
#include <optional>
#include <unordered_map>

#include "netmail/address.h"

namespace appgen::inbox {

namespace {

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

std::optional<FtnAddress> RequestedAddress(const Entry& entry) {
  std::string problem;
  auto address = ParseFtnAddress(Answer(entry, Question::FidoAddress), problem);
  if (address) address->domain.clear();
  return address;
}

// The keys that make two applications the same system, each with its word and what the
// sentence calls it.
struct Sameness {
  const char* word;
  const char* what;
};
constexpr Sameness kSameNumber{"dup-number", "BBS number"};
constexpr Sameness kSameAddress{"dup-address", "FIDO address"};
constexpr Sameness kSameSysop{"dup-sysop", "sysop name and city"};

}  // namespace

bool WellFormedNumber(std::string_view number) {
  if (number.size() != 12) return false;
  for (std::size_t k = 0; k < number.size(); ++k) {
    const bool dash = k == 3 || k == 7;
    if (dash ? number[k] != '-' : !std::isdigit(static_cast<unsigned char>(number[k])))
      return false;
  }
  return true;
}

std::vector<Assessment> Assess(const std::vector<Entry>& entries, const Nodelist& nodelist) {
  std::vector<Assessment> out(entries.size());
  // Earlier applications by each key: their index in `entries`.
  std::unordered_map<std::string, std::vector<std::size_t>> byNumber, byAddress, bySysop;
  std::vector<std::optional<std::size_t>> replacedBy(entries.size());
  std::unordered_map<std::string, const NodelistSystem*> listed;
  for (const NodelistSystem& system : nodelist.systems)
    listed.emplace(FormatFtnAddress(system.address), &system);

  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    Assessment& assessment = out[k];
    if (!entry.IsApplication()) continue;
    const std::string number = Answer(entry, Question::BbsNumber);
    const std::string person = Key(Answer(entry, Question::Name));
    const auto address = RequestedAddress(entry);
    const std::string addressText = Answer(entry, Question::FidoAddress);
    const std::string sysop = person.empty() || Key(Answer(entry, Question::City)).empty()
                                  ? std::string()
                                  : person + '|' + Key(Answer(entry, Question::City));
    std::string numberKey;
    for (const char c : number) {
      if (std::isdigit(static_cast<unsigned char>(c))) numberKey += c;
    }
    const std::string addressKey = address ? FormatFtnAddress(*address) : std::string();

    // The earlier applications this one shares a key with.
    std::optional<std::size_t> sameSystem;     // the first, for a duplicate
    std::optional<std::size_t> samePerson;     // the latest from the same person
    const Sameness* sharedBy = nullptr;
    std::string sharedValue;
    const auto consider = [&](auto& index, const std::string& key, const Sameness& sameness,
                              const std::string& shown) {
      if (key.empty()) return;
      for (const std::size_t earlier : index[key]) {
        if (Key(Answer(entries[earlier], Question::Name)) == person && !person.empty()) {
          if (!samePerson || earlier > *samePerson) samePerson = earlier;
        } else if (!sameSystem || earlier < *sameSystem) {
          sameSystem = earlier;
          sharedBy = &sameness;
          sharedValue = shown;
        }
      }
      index[key].push_back(k);
    };
    consider(byNumber, numberKey, kSameNumber, number);
    consider(byAddress, addressKey, kSameAddress, addressKey);
    consider(bySysop, sysop, kSameSysop,
             Answer(entry, Question::Name) + ", " + Answer(entry, Question::City));

    if (samePerson) {
      replacedBy[*samePerson] = k;
      assessment.findings.push_back(
          {"replaces", "It replaces application " + std::to_string(entries[*samePerson].id) +
                           ", an earlier one from the same person."});
    } else if (sameSystem) {
      assessment.state = "duplicate of " + std::to_string(entries[*sameSystem].id);
      assessment.findings.push_back({sharedBy->word, std::string("The same ") + sharedBy->what +
                                                         " (" + sharedValue + ") as application " +
                                                         std::to_string(entries[*sameSystem].id) +
                                                         "."});
    }
    if (number.empty()) {
      assessment.findings.push_back({"no-number", "The BBS number is empty."});
    } else if (!WellFormedNumber(number)) {
      assessment.findings.push_back(
          {"bad-number", "The BBS number '" + number + "' is not in the form 123-456-7890."});
    }
    if (!addressText.empty() && !address) {
      std::string problem;
      ParseFtnAddress(addressText, problem);
      assessment.findings.push_back({"bad-address", "The FIDO address '" + addressText +
                                                        "' does not parse (" + problem + ")."});
    } else if (address) {
      const auto found = listed.find(addressKey);
      if (found != listed.end() &&
          Key(found->second->line.sysop) != Key(NodelistField(Answer(entry, Question::Name)))) {
        assessment.findings.push_back(
            {"in-nodelist", "The nodelist already gives " + addressKey + " to " +
                                found->second->line.name + " (" + found->second->line.sysop + ")."});
      }
    }
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    Assessment& assessment = out[k];
    if (!entry.answered.empty()) {
      assessment.state = "answered";
    } else if (!entry.decision.empty()) {
      assessment.state = entry.decision;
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
