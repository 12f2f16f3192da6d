// docs/web.md's lighttpd block serving the built page on loopback: every file of the page
// sent gzipped to a browser that takes it, and the page's size, raw and as sent, printed
// and held to the figures docs/web.md gives (within 5%).

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <regex>

#include "../receive/hub.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// These five files are summed into both the raw and the sent totals.
constexpr std::array<const char*, 5> kPageFiles = {"index.html", "appgen.css", "appgen.js", "appgen.wasm", "appgen.data"};

// Strips thousands separators, so "1,234,567" becomes 1234567; std::stol throws if no digits
// remain.
long Number(std::string text) {
  std::erase(text, ',');
  return std::stol(text);
}

TEST(PageServed, LighttpdAsTheManualSaysSendsEveryFileGzippedAtTheDocumentedSize) {
  const fs::path site = APPGEN_WEB_SITE;
  const fs::path lighttpd = Program("lighttpd");
  // Skips rather than fails when the page's wasm file is missing or no lighttpd binary is found.
  if (!fs::exists(site / "appgen.wasm") || lighttpd.empty())
    GTEST_SKIP() << "the web page is not built, or lighttpd is missing (scripts/setup.sh)";
  TempFolder folder;
  fs::create_directories(folder / "compress");
  const int port = FreePort();
  // The test's stand-in for Debian's lighttpd.conf: the site, a loopback port, and the
  // types Debian's mime table gives the page's files.
  const std::string server = "server.document-root = \"" + site.string() +
                             "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) +
                             "\nserver.errorlog = \"" + (folder / "error.log").string() +
                             "\"\nindex-file.names = (\"index.html\")\n"
                             "mimetype.assign = (\".html\" => \"text/html\", \".js\" => \"text/javascript; charset=utf-8\", "
                             "\".css\" => \"text/css; charset=utf-8\", \".wasm\" => \"application/wasm\")\n";
  // Localized points the documented compress cache path at the temporary folder's compress
  // directory, keeping the trailing slash the block uses.
  WriteFile(folder / "lighttpd.conf",
            server + Localized(DocumentBlock("web.md", "page lighttpd.conf"),
                               {{"/var/cache/lighttpd/compress/", (folder / "compress").string() + "/"}}));
  // -D keeps lighttpd in the foreground, so the returned pid is the server itself and can be
  // signalled and waited for.
  const pid_t serving = Start({lighttpd.string(), "-D", "-f", (folder / "lighttpd.conf").string()}, folder / "lighttpd.out");
  // Polls every 10 ms for up to 10 seconds; if the port never listens, the loop still goes on, and
  // the status checks below fail.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Listening(port) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  long raw = 0;
  long sent = 0;
  for (const char* file : kPageFiles) {
    SCOPED_TRACE(file);
    // The request offers gzip, deflate and br, and the test demands gzip; Connection: close makes
    // the server end the body by closing.
    const Reply reply = Exchange(port, std::string("GET /") + file +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate, br\r\n"
                                           "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 200) << reply.head << ReadFile(folder / "lighttpd.out");
    EXPECT_NE(reply.head.find("Content-Encoding: gzip"), std::string::npos) << reply.head;
    // The raw total comes from the file sizes on disk, the sent total from the body bytes actually
    // received.
    raw += static_cast<long>(fs::file_size(site / file));
    sent += static_cast<long>(reply.body.size());
  }
  ::kill(serving, SIGTERM);
  Wait(serving, std::chrono::seconds(10));
  std::cout << "The page: " << raw << " bytes, " << sent << " bytes sent gzipped by lighttpd\n";

  const std::string manual = ReadFile(fs::path(APPGEN_SOURCE_DIR) / "docs/web.md");
  std::smatch figures;
  // Finds the table row of the form "| page, raw / gzip | N / M bytes |" and captures both
  // figures.
  ASSERT_TRUE(std::regex_search(manual, figures, std::regex(R"(\| page, raw / gzip \| ([0-9,]+) / ([0-9,]+) bytes \|)")))
      << "docs/web.md's table has no row for the page's size";
  // raw / 20 is a 5% margin by integer division: with a raw total of 2,000,000 bytes the
  // documented figure may differ by up to 100,000.
  EXPECT_LE(std::abs(Number(figures[1]) - raw), raw / 20) << "docs/web.md gives " << figures[1] << " bytes raw";
  EXPECT_LE(std::abs(Number(figures[2]) - sent), sent / 20) << "docs/web.md gives " << figures[2] << " bytes gzipped";
}

}  // namespace
}  // namespace appgen
