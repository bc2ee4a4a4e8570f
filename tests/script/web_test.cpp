// Web transfers against a tiny HTTP server that the test runs itself on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/system.h"
#include "script/web_requests.h"
#include "script_fixture.h"

namespace {

// Answers one request per connection from a fixed table of paths; stops when asked.
class TinyServer {
 public:
  // Binds to loopback with port 0 so the system picks a free port, and getsockname reads that port
  // back into m_port. The serving thread starts only after the socket listens, so Url can be used
  // as soon as construction returns.
  TinyServer() {
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_socket, 16);
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  // m_stop is set first, then shutdown makes the blocked accept fail. Serve returns on that
  // negative result, which lets join finish instead of hanging.
  ~TinyServer() {
    m_stop.store(true);
    shutdown(m_socket, SHUT_RDWR);
    close(m_socket);
    m_thread.join();
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  void Serve() {
    while (!m_stop.load()) {
      // Blocks until a client connects; a negative result, as after the destructor's shutdown,
      // ends the thread.
      int client = accept(m_socket, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char chunk[1024];
      // Reads only up to the blank line that ends the headers, so any request body is never read.
      // A closed or failing connection stops the loop early with whatever arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        request.append(chunk, static_cast<size_t>(got));
      }
      // Fewer than five bytes cannot hold the method and a path, so the client is dropped without
      // an answer.
      if (request.size() < 5) {
        close(client);
        continue;
      }
      // Skips the first four bytes and takes text up to the next space: "GET /hello HTTP/1.1"
      // gives "/hello". With no later space, npos makes substr take the rest.
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      std::string answer = Answer(path);
      // MSG_NOSIGNAL keeps a client that already hung up from raising SIGPIPE in the test process.
      // SHUT_WR then marks the end of the answer.
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      shutdown(client, SHUT_WR);
      close(client);
    }
  }

  // Builds the whole HTTP answer for one path. Any path not listed gets 404 with the 7-byte body
  // "missing", which the tests read back as the text length.
  std::string Answer(const std::string& path) {
    std::string status = "200 OK", type = "text/plain", body, extra;
    if (path == "/hello") {
      body = "hello world";
    } else if (path == "/big") {
      body.assign(100000, 'x');
    } else if (path.compare(0, 10, "/file.txt?") == 0 || path == "/dir/file.txt") {
      body = "file body";
    } else if (path == "/image.png") {
      type = "image/png";
      body = "PNGDATA";
    } else if (path == "/to-ftp") {
      status = "302 Found";
      extra = "Location: ftp://127.0.0.1/secret\r\n";
    } else {
      status = "404 Not Found";
      body = "missing";
    }
    std::ostringstream out;
    // Content-Length is the real body size, so /big announces all 100000 bytes. Extra headers,
    // here only Location, sit between it and Connection.
    out << "HTTP/1.1 " << status << "\r\nContent-Type: " << type << "\r\nContent-Length: " << body.size()
        << "\r\n" << extra << "Connection: close\r\n\r\n" << body;
    return out.str();
  }

  int m_socket = -1;
  int m_port = 0;
  // Written by the destructor's thread and read by the serving thread, hence atomic.
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Delivers and moves the queued calls in (the first steps of a scheduler update) until the global
// context has `count` deferred calls (bounded: 2,000 rounds of 5 ms).
bool WaitForCalls(ScriptFixture& f, size_t count) {
  // At most 2000 rounds of 5 ms, about 10 s, returning as soon as `count` calls are deferred.
  for (int round = 0; round < 2000; ++round) {
    MDeliverWebResults(*f.system);
    f.system->Scheduler().MoveQueuedCalls();
    if (f.system->Global()->deferred.Count() >= count) return true;
    usleep(5000);
  }
  return false;
}

// The callback logs its user value, status, text length and text, e.g. "done a 0 11 hello world".
const char* kDone = "fun done %user %status %text {\n  error \"done\" %user %status %text.len %text\n}\n";

class WebTest : public testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so transfers stop before the server closes
  // its socket.
  void TearDown() override { MStopWebRequests(); }
  TinyServer server;
};

TEST_F(WebTest, AnswerTextStatusAndCut) {
  ScriptFixture f;
  f.Run(std::string(kDone) + "init {\n  url_get \"" + server.Url("/hello") + "\" &done 0 \"a\"\n  url_get \"" +
        server.Url("/nothing") + "\" &done 0 \"b\"\n}\n");
  ASSERT_TRUE(WaitForCalls(f, 2)) << testing::PrintToString(f.log);
  f.RunDeferred();
  // The two transfers may finish in either order, so the log is sorted before comparing.
  std::sort(f.log.begin(), f.log.end());
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: done a 0 11 hello world", "[Script]: done b 404 7 missing"}));

  f.log.clear();
  f.Run("fun done_big %user %status %text {\n  error \"big\" %status %text.len\n}\ninit {\n  url_get \"" +
        server.Url("/big") + "\" &done_big\n}\n");
  ASSERT_TRUE(WaitForCalls(f, 1)) << testing::PrintToString(f.log);
  f.RunDeferred();
  // Status 0 and a length of 65536 out of the 100000 bytes sent show that a large answer is cut.
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: big 0 65536"}));
}

TEST_F(WebTest, RefusedSchemesAndRedirects) {
  ScriptFixture f;
  f.Run("fun done %user %status {\n  error \"done\" %user %status\n}\ninit {\n"
        "  url_get \"ftp://127.0.0.1/x\" &done 0 \"ftp\"\n"
        "  url_get \"file:///etc/passwd\" &done 0 \"file\"\n"
        "  url_get \"\" &done 0 \"empty\"\n"
        "  url_get \"" + server.Url("/to-ftp") + "\" &done 0 \"redirect\"\n}\n");
  // The expected list has no line for the empty URL, so only three calls are awaited. The log is
  // filtered to "done" lines because other messages may appear.
  ASSERT_TRUE(WaitForCalls(f, 3)) << testing::PrintToString(f.log);
  f.RunDeferred();
  std::vector<std::string> done;
  for (const std::string& line : f.log) {
    if (line.find("done") != std::string::npos) done.push_back(line);
  }
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{"[Script]: done file 1", "[Script]: done ftp 1", "[Script]: done redirect 1"}));
}

TEST_F(WebTest, FileKeepsEarlierCopyOnFailure) {
  // mkdtemp replaces the XXXXXX in place, so `folder` then names the new directory.
  char folder[] = "/tmp/velloc_web_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string saved = MSystem::Get().BaseFolder();
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(folder));
  ScriptFixture f;
  f.Run("fun got %user %status {\n  error \"got\" %user %status\n}\ninit {\n  url_get_file \"" +
        server.Url("/file.txt?session=1") + "\" &got 0 \"first\"\n}\n");
  ASSERT_TRUE(WaitForCalls(f, 1)) << testing::PrintToString(f.log);
  f.RunDeferred();
  std::ifstream first(std::string(folder) + "/file.txt");
  std::string body((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
  EXPECT_EQ(body, "file body");

  // A failed download of the same name leaves the earlier copy alone and no temporary file behind.
  f.Run("init {\n  url_get_file \"" + server.Url("/gone/file.txt") + "\" &got 0 \"second\"\n"
        "  url_get_file \"" + server.Url("/data_0001.pak") + "\" &got 0 \"owned\"\n}\n");
  ASSERT_TRUE(WaitForCalls(f, 2)) << testing::PrintToString(f.log);
  f.RunDeferred();
  std::ifstream again(std::string(folder) + "/file.txt");
  std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "file body");
  EXPECT_NE(std::find(f.log.begin(), f.log.end(), "[Script]: got second 404"), f.log.end());
  // The "owned" request gets status 23, and MUrlFileName refuses "data_0001.pak", so nothing is
  // written for it.
  EXPECT_NE(std::find(f.log.begin(), f.log.end(), "[Script]: got owned 23"), f.log.end());
  std::string listing = "ls -A " + std::string(folder);
  // -A also lists hidden names, so a leftover temporary file would make the listing differ from
  // "file.txt\n".
  FILE* ls = popen(listing.c_str(), "r");
  char names[256] = {};
  size_t got = fread(names, 1, sizeof names - 1, ls);
  pclose(ls);
  EXPECT_EQ(std::string(names, got), "file.txt\n");
  // Restores the base folder saved before the test, so later tests are unaffected.
  MSystem::Get().SetBaseFolder(saved.c_str());
  std::system(("rm -rf " + std::string(folder)).c_str());
}

TEST_F(WebTest, ImageGoesThroughTheHook) {
  // Static so that the capture-less lambda can reach it.
  static std::string received;
  MSetUrlImageHook([](MScriptMachine&, const MValue&, const void* data, size_t size, const char* name) {
    received.assign(static_cast<const char*>(data), size);
    return true;
  });
  ScriptFixture f;
  f.Run("fun shown %user %status {\n  error \"shown\" %user %status\n}\ninit {\n  url_get_image \"" +
        server.Url("/image.png") + "\" 0 &shown 0 \"png\"\n  url_get_image \"" + server.Url("/hello") +
        "\" 0 &shown 0 \"text\"\n}\n");
  ASSERT_TRUE(WaitForCalls(f, 2)) << testing::PrintToString(f.log);
  f.RunDeferred();
  MSetUrlImageHook(nullptr);
  std::sort(f.log.begin(), f.log.end());
  // The PNG goes to the hook, which returns true, and gives status 0. The text/plain answer gives
  // -1, and `received` still holds only the PNG bytes.
  EXPECT_EQ(f.log, (std::vector<std::string>{"[Script]: shown png 0", "[Script]: shown text -1"}));
  EXPECT_EQ(received, "PNGDATA");
}

TEST_F(WebTest, ReplacedSystemGetsNoCalls) {
  auto first = std::make_unique<ScriptFixture>();
  first->Run(std::string(kDone) + "init {\n  url_get \"" + server.Url("/hello") + "\" &done\n}\n");
  // Destroying the fixture removes its script system while the transfer may still be under way.
  first.reset();  // the engine goes away while the transfer may still run
  ScriptFixture second;
  // Updates the new system until every request has ended, at most 2000 rounds of 5 ms. A result
  // meant for the destroyed engine must not land in this global's deferred calls.
  for (int round = 0; round < 2000 && MWebRequestCount() > 0; ++round) {
    MScript* global = second.system->Global();
    second.system->Scheduler().Update(&global, 1);
    usleep(5000);
  }
  EXPECT_EQ(MWebRequestCount(), 0u);
  EXPECT_TRUE(second.system->Global()->deferred.Empty());
}

TEST(UrlFileName, KeepsOnlySafeNames) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"http://h/a/b.zip?x=1", "b.zip"},  {"http://h/a\\c-1_2.txt", "c-1_2.txt"}, {"http://h/dir/", ""},
      {"http://h/.hidden", ""},           {"http://h/a%20b", ""},                 {"http://h/data_0001.pak", ""},
      {"http://h/options.cfg", ""},       {"http://h/profiles.sav", ""},          {"http://h/Anna.profile", ""},
      {"http://h/x.txt#top", "x.txt"},    {"http://h/..", ""},                    {"http://h/Anna.profile.tmp", ""},
  };
  // Only the last path segment is kept, without query or fragment. Folders, dot names, percent
  // escapes and the listed data, option, save and profile names give an empty name.
  for (const Case& c : cases) EXPECT_EQ(MUrlFileName(c.url), c.name) << c.url;
}

}  // namespace
