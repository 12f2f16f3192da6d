#pragma once
// A key script that fills in the whole form and leaves the program, for runs of appgen
// with the netmail options.

#include <array>
#include <string>

namespace appgen::testing {

// A key script that types these twenty answers (UTF-8) and saves.
inline std::string FormScriptWith(const std::array<std::string, 20>& answers) {
  std::string script = "key Space\nkey Up\nkey Enter\n";
  for (const auto& answer : answers)
    script += (answer.empty() ? "" : "text " + answer + "\n") + "key Enter\n";
  return script + "wait 30000\nkey Space\nkey Esc\nwait 50\nkey Space\n";
}

// The form's twenty answers, from an applicant Ann Åberg (UTF-8 here, code page 437 in
// the file) of The Crow's Nest, 123-456-7890 (saved as 456-7890.123), with `address` as
// answer 10.
inline std::string FormScript(const std::string& address) {
  return FormScriptWith({"Ann",
                        "Ann \xC3\x85"
                        "berg",
                        "33",
                        "1 Raven Road",
                        "Chicago",
                        "IL",
                        "60601",
                        "312-555-0100",
                        "The Rookery",
                        address,
                        "",
                        "The Crow's Nest",
                        "123-456-7890",
                        "2",
                        "150",
                        "Maximus",
                        "14400",
                        "USR Sportster",
                        "200 MB",
                        "binkd"});
}

}  // namespace appgen::testing
