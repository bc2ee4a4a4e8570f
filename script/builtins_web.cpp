// Web built-ins: transfers on background threads (web_requests.cpp), opening URLs and the connection test.
#include <ifaddrs.h>
#include <net/if.h>
#include <strings.h>
#include <sys/socket.h>

#include "core/log.h"
#include "core/system.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_paths.h"
#include "script/web_requests.h"

namespace {

const MValue& ArgAt(int argc, const MValue* args, int i) { return i < argc ? args[i] : kNullValue; }
const char* UrlOf(int argc, const MValue* args) {
  const MName* url = argc > 0 ? ToName(args[0]) : nullptr;
  return url && url->Length() > 0 ? url->Text() : nullptr;
}
// The URL of a built-in that reaches outside: none while the sandbox is on.
const char* OutsideUrlOf(int argc, const MValue* args) {
  return MBuiltinSandbox() ? nullptr : UrlOf(argc, args);
}

// url_get url done [progress] [user]
void UrlGet(MScriptMachine& m, int argc, const MValue* args) {
  const char* url = OutsideUrlOf(argc, args);
  if (!url) return;
  MStartUrlRequest(*m.System(), MUrlKind::kText, url, std::string(), MValue(), ArgAt(argc, args, 1),
                   ArgAt(argc, args, 2), ArgAt(argc, args, 3));
}

// url_get_image url element done [progress] [user]
void UrlGetImage(MScriptMachine& m, int argc, const MValue* args) {
  const char* url = OutsideUrlOf(argc, args);
  if (!url) return;
  MStartUrlRequest(*m.System(), MUrlKind::kImage, url, std::string(), ArgAt(argc, args, 1), ArgAt(argc, args, 2),
                   ArgAt(argc, args, 3), ArgAt(argc, args, 4));
}

// url_get_file url done [progress] [user]: into the user folder, named after the URL's last part.
void UrlGetFile(MScriptMachine& m, int argc, const MValue* args) {
  const char* url = OutsideUrlOf(argc, args);
  if (!url) return;
  std::string target;
  if (MIsWebUrl(url)) {
    std::string name = MUrlFileName(url);
    if (name.empty() || !MScriptUserFilePath("url_get_file", name.c_str(), &target)) {
      MLog(kLogError, "Script", "url_get_file: refused file name in '%s'", url);
      target.clear();
    }
  }
  MStartUrlRequest(*m.System(), MUrlKind::kFile, url, target, MValue(), ArgAt(argc, args, 1), ArgAt(argc, args, 2),
                   ArgAt(argc, args, 3));
}

void OpenUrl(MScriptMachine&, int argc, const MValue* args) {
  if (const char* url = OutsideUrlOf(argc, args)) MSystem::Get().OpenUrl(url);
}

void CanOpenUrl(MScriptMachine& m, int argc, const MValue* args) {
  const char* url = UrlOf(argc, args);
  const bool web = url && (strncasecmp(url, "http:", 5) == 0 || strncasecmp(url, "https:", 6) == 0);
  m.Push(MakeNumber(web ? 1 : 0));
}

// The system has a connection when an interface other than loopback is up and running with an address.
void CheckConnection(MScriptMachine& m, int, const MValue*) {
  bool connected = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a && !connected; a = a->ifa_next) {
      if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
      connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
  }
  m.Push(MakeNumber(connected ? 1 : 0));
}

}  // namespace

const MBuiltinEntry kWebBuiltins[] = {
    {"url_get", UrlGet, 0},
    {"url_get_image", UrlGetImage, 0},
    {"url_get_file", UrlGetFile, 0},
    {"open_url", OpenUrl, 0},
    {"can_open_url", CanOpenUrl, 1},
    {"check_connection", CheckConnection, 1},
};
const size_t kWebBuiltinCount = sizeof kWebBuiltins / sizeof kWebBuiltins[0];
