// The receiver's parts on their own: the form post's body, the configuration, the
// hourly limit per sender address.

#include <gtest/gtest.h>

#include "netmail/settings.h"
#include "receive/multipart.h"
#include "receive/rate_limit.h"
#include "receive/receive_config.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// The media type is matched without regard to case, and the boundary parameter may come after
// others. A quoted value loses its quotes. A missing, empty or repeated boundary, another media
// type, an unterminated quote or a control character all give nullopt.
TEST(FormBoundary, IsTakenOnlyFromAFormPostsContentType) {
  struct Case {
    const char* contentType;
    std::optional<std::string> boundary;
  };
  const Case cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundaryq3Wz", "----WebKitFormBoundaryq3Wz"},
      {"Multipart/Form-Data;boundary=\"a b'c\"", "a b'c"},
      {"multipart/form-data; charset=utf-8; boundary=xyz", "xyz"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=a; boundary=b", std::nullopt},
      {"multipart/mixed; boundary=xyz", std::nullopt},
      {"text/plain; boundary=xyz", std::nullopt},
      {"multipart/form-data; boundary=\"unterminated", std::nullopt},
      {"multipart/form-data; boundary=bad\x01", std::nullopt},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure with the content type being tried.
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(FormBoundary(c.contentType), c.boundary);
  }
  // A boundary of 71 characters is refused, one more than the multipart format allows.
  EXPECT_EQ(FormBoundary("multipart/form-data; boundary=" + std::string(71, 'b')), std::nullopt);
}

TEST(FormParts, AreReadAsABrowserSendsThem) {
  // Header names are matched without regard to case. The escaped quote in filename is undone. "--
  // XyZ" with its space is content, not a boundary. Whatever follows the closing "--XyZ--" is
  // ignored.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n456-7890.123\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"application\"; filename=\"a\\\"b\"\r\n"
      "Content-Type: text/plain; charset=IBM437\r\n\r\nline\r\n-- XyZ\r\n\r\n--XyZ--\r\nepilogue";
  const FormParts form = ReadFormParts(body, "XyZ");
  ASSERT_EQ(form.fault, "");
  ASSERT_EQ(form.parts.size(), 2u);
  EXPECT_EQ(form.parts[0].name, "name");
  EXPECT_EQ(form.parts[0].content, "456-7890.123");
  EXPECT_FALSE(form.parts[0].fileName);
  EXPECT_EQ(form.parts[1].fileName, "a\"b");
  EXPECT_EQ(form.parts[1].contentType, "text/plain; charset=IBM437");
  // The content ends at the CR LF just before the boundary line. Of the "\r\n\r\n" before
  // "--XyZ--", one pair stays in the content.
  EXPECT_EQ(form.parts[1].content, "line\r\n-- XyZ\r\n") << "the bytes up to the CR LF before the boundary";
  // OnlyPart returns a pointer into form.parts, so it stays valid only as long as form does; it
  // returns null for an absent field.
  EXPECT_EQ(OnlyPart(form, "application"), &form.parts[1]);
  EXPECT_EQ(OnlyPart(form, "missing"), nullptr);
}

// A broken body yields its fault sentence and no parts at all, never the parts read before the
// fault.
TEST(FormParts, ABodyThatBreaksTheRulesIsRefusedWithItsFault) {
  const std::string part = "Content-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
  struct Case {
    std::string body;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"", "the body has no boundary line"},
      {"--B--\r\n", "the form has no parts"},
      {"--B\r\n" + part, "a part is not followed by a boundary line"},
      {"--B\r\nContent-Disposition: form-data; name=\"a\"\r\nx", "a part's headers do not end"},
      {"--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--", "a part has no Content-Disposition header"},
      {"--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--B--", "a part's Content-Disposition is not form-data"},
      {"--B\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nx\r\n--B--", "a part has no field name"},
      {"--Bx\r\n" + part + "--B--", "a boundary line does not end with CR LF"},
      {"--B\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--B--", "a part's Content-Disposition is not well made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const FormParts form = ReadFormParts(c.body, "B");
    EXPECT_EQ(form.fault, c.fault);
    EXPECT_TRUE(form.parts.empty());
  }
  std::string many;
  // Nine parts is already too many, whatever their content.
  for (int k = 0; k < 9; ++k) many += "--B\r\n" + part;
  EXPECT_EQ(ReadFormParts(many + "--B--", "B").fault, "the form has too many parts");
  // When a field name appears twice, OnlyPart gives null instead of picking one of them.
  EXPECT_EQ(OnlyPart(ReadFormParts("--B\r\n" + part + "--B\r\n" + part + "--B--", "B"), "a"), nullptr)
      << "a field sent twice is no field";
}

TEST(ReceiveConfig, TakesEveryKeyAndRefusesWhatCannotWork) {
  // All the keys at once: a trailing slash on inbox is kept, allow-origin may repeat, per-hour 0
  // is accepted and attach takes "yes".
  const ReceiveConfig config = ParseReceiveConfig(
      "# the hub\ninbox /srv/inbox/\noutbound /srv/outb\ncoordinator 93:100/2\ncoordinator-name Munin\n"
      "from 93:100/1\nallow-origin https://a.example\nallow-origin http://b.example:8080\n"
      "max-bytes 20000\nper-hour 0\nlog /srv/receive.log\nread-timeout 5\nattach yes\n");
  EXPECT_EQ(config.inbox, "/srv/inbox/");
  EXPECT_EQ(config.netmail.outboundFolder, "/srv/outb");
  EXPECT_EQ(FormatFtnAddress(*config.netmail.coordinator), "93:100/2");
  EXPECT_EQ(config.netmail.coordinatorName, "Munin");
  EXPECT_EQ(FormatFtnAddress(*config.netmail.from), "93:100/1");
  EXPECT_EQ(config.allowOrigins, (std::vector<std::string>{"https://a.example", "http://b.example:8080"}));
  EXPECT_EQ(config.maxBytes, 20000u);
  EXPECT_EQ(config.perHour, 0);
  EXPECT_EQ(config.log, "/srv/receive.log");
  EXPECT_EQ(config.readTimeout, std::chrono::seconds(5));
  EXPECT_TRUE(config.netmail.attach);

  // The package's example, as it is shipped.
  const ReceiveConfig example = ParseReceiveConfig(testing::ReadFile(APPGEN_SOURCE_DIR "/packaging/receive.cfg"));
  EXPECT_EQ(example.inbox, "/var/lib/appgen/inbox");
  EXPECT_FALSE(example.netmail.coordinator) << "the installed netmail.cfg's";

  // inbox, a netmail folder and from are the least a file can hold. Everything else has a default,
  // and no other origin is allowed unless named.
  const ReceiveConfig defaults = ParseReceiveConfig("inbox /i\nnetmail /n\nfrom 1:2/1\n");
  EXPECT_EQ(defaults.maxBytes, 16384u);
  EXPECT_EQ(defaults.perHour, 10);
  EXPECT_TRUE(defaults.allowOrigins.empty()) << "no page on another origin unless named";

  const std::string base = "inbox /i\nnetmail /n\nfrom 1:2/1\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"netmail /n\nfrom 1:2/1\n", "no inbox"},
      {"inbox /i\nfrom 1:2/1\n", "no netmail or outbound"},
      {"inbox /i\nnetmail /n\n", "no from"},
      {base + "outbound /o\n", "netmail and outbound cannot both be set"},
      {base + "inbox /j\n", "line 4: 'inbox' is set twice"},
      {"inbox inbox\nnetmail /n\nfrom 1:2/1\n", "line 1: 'inbox' needs an absolute path"},
      {base + "max-bytes 10\n", "line 4: 'max-bytes' needs a number from 4096 to 1048576"},
      {base + "per-hour many\n", "line 4: 'per-hour' needs a number from 0 to 100000"},
      {base + "coordinator nowhere\n", "line 4: the coordinator's address"},
      {base + "allow-origin www.example.net\n", "line 4: 'allow-origin' takes an origin"},
      {base + "colour blue\n", "line 4: unknown key 'colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Parsing must throw SettingsError; returning normally is itself a failure.
    try {
      ParseReceiveConfig(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
    }
  }
}

// The limit here is 3 per address. The three slots are taken at kNow, kNow+1 and kNow+2.
TEST(RateLimit, CountsEachAddressOverTheLastHourAndTakesBackWhatWasGivenBack) {
  testing::TempFolder folder;
  const auto file = folder / "rate";
  constexpr std::time_t kNow = 1'800'000'000;
  std::vector<RateSlot> slots;
  for (int k = 0; k < 3; ++k) {
    const RateDecision decision = TakeRateSlot(file, "192.0.2.7", 3, kNow + k);
    ASSERT_TRUE(decision.slot) << k;
    slots.push_back(*decision.slot);
  }
  const RateDecision refused = TakeRateSlot(file, "192.0.2.7", 3, kNow + 10);
  EXPECT_FALSE(refused.slot);
  // The oldest slot was taken at kNow and ages out at kNow+kRateWindow. Asked at kNow+10, that
  // leaves kRateWindow-10 seconds.
  EXPECT_EQ(refused.retryAfter, kRateWindow - 10) << "until the first slot is an hour old";
  EXPECT_TRUE(TakeRateSlot(file, "192.0.2.8", 3, kNow + 10).slot) << "another address counts apart";
  // Giving back the middle slot frees one place: the next take succeeds and the one after is
  // refused again.
  GiveBackRateSlot(file, slots[1], kNow + 11);
  EXPECT_TRUE(TakeRateSlot(file, "192.0.2.7", 3, kNow + 11).slot) << "a slot given back is free";
  EXPECT_FALSE(TakeRateSlot(file, "192.0.2.7", 3, kNow + 12).slot);
  // At kNow+kRateWindow+1 the slot taken at kNow is more than an hour old, so a place is free
  // again.
  EXPECT_TRUE(TakeRateSlot(file, "192.0.2.7", 3, kNow + kRateWindow + 1).slot) << "an hour later";
  // A limit of 0 grants a slot even though this address already holds three.
  EXPECT_TRUE(TakeRateSlot(file, "192.0.2.7", 0, kNow + 20).slot) << "0 is no limit";
}

}  // namespace
}  // namespace appgen
