// The saved application's name, made from the BBS number.

#include "form/file_name.h"

#include <gtest/gtest.h>

namespace appgen {
namespace {

TEST(ApplicationFileName, TakesTheExchangeAndLineThenTheAreaCodeAndScreensTheRest) {
  const struct {
    std::string_view number;
    std::string_view name;
  } cases[] = {
      {"", "NONUMBER.000"},
      {"123-456-7890", "456-7890.123"},
      {"800-FLY-CORV", "FLY-CORV.800"},
      {"123-456-7890 ext. 12", "456-7890.123"},  // only the first 12 characters count
      // Short numbers: positions past the end are filled.
      {"123", "________.123"},
      {"12", "________.12_"},
      {"5551234", "234_____.555"},
      // Nothing that could leave the folder, hide the file or upset a file system.
      {"../../x", "__x_____.___"},
      {"a/b\\c:d", "c_d_____.a_b"},
      {"   ", "________.___"},
      {"            ", "________.___"},
      {".hidden.txt", "den_txt_._hi"},
      {"123.456*7890", "456_7890.123"},
      {"12?-4<6>7|9\"", "4_6_7_9_.12_"},
      {"\x82\x81\xA4-123-4567", "123-4567.___"},
      {std::string_view("123-45\0-7890", 12), "45_-7890.123"},
      // Never the name of a file the program reads, in any letter case.
      {"fnt-broadway", "NONUMBER.000"},
      {"fnt-computer", "NONUMBER.000"},
      {"FNT-BROADWAY", "NONUMBER.000"},
      {"fNt-CoMpUtEr-x", "NONUMBER.000"},
      {"txt-corvo", "corvo___.txt"},  // a name of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplicationFileName(c.number), c.name) << '"' << c.number << '"';
  }
}

}  // namespace
}  // namespace appgen
