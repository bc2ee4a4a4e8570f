/*
 * Runs script web transfers on background threads and hands their results back to the main thread.
 * MStartUrlRequest loads libcurl once, records a Transfer in the shared Registry under its lock
 * and starts a thread on Run, which fills the result fields and sets `finished` last.
 * MDeliverWebResults, on the main thread, queues progress calls, joins finished threads, lets
 * Finish queue the done call and erases the entry. A transfer belongs to the script system whose
 * generation it carries. MForgetWebRequests zeroes that generation so results are dropped, and
 * MStopWebRequests or the Registry destructor cancel and join the threads.
 */
#include "script/web_requests.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/game_path.h"
#include <vector>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/url.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_scheduler.h"
#include "script/script_system.h"

namespace {

const char* const kCategory = "Web";

// libcurl is opened on the first transfer, not linked: it and the libraries it needs would otherwise be
// loaded by every program that links the script language, and tools and tests would pay for them at
// start whether they fetch anything or not.
struct CurlApi {
  // All null until LoadCurl succeeds; Run tests only easyInit, which suffices because g_curl is
  // assigned all at once.
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
};

// Written once inside std::call_once before the first worker thread is created, so workers read it
// without a lock.
CurlApi g_curl;

// Casts the dlsym result to the function pointer type; false when the symbol is absent.
template <class F>
bool LoadSymbol(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}

// Opens libcurl and initialises it; on failure every transfer fails to start (CURLE_FAILED_INIT).
void LoadCurl() {
  // RTLD_NOW resolves every symbol at open time, so a broken library fails here and not later in a
  // worker.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  // Filled in a local so g_curl holds either all seven functions or none of them.
  CurlApi api;
  if (!library || !LoadSymbol(library, "curl_global_init", &api.globalInit) ||
      !LoadSymbol(library, "curl_easy_init", &api.easyInit) || !LoadSymbol(library, "curl_easy_setopt", &api.easySetopt) ||
      !LoadSymbol(library, "curl_easy_perform", &api.easyPerform) ||
      !LoadSymbol(library, "curl_easy_getinfo", &api.easyGetinfo) ||
      !LoadSymbol(library, "curl_easy_strerror", &api.easyStrerror) ||
      !LoadSymbol(library, "curl_easy_cleanup", &api.easyCleanup)) {
    // When the library did open, the failure was a missing symbol, so fixed text is logged instead
    // of dlerror.
    MLog(kLogError, kCategory, "libcurl could not be loaded: %s", library ? "a function is missing" : dlerror());
    return;
  }
  api.globalInit(CURL_GLOBAL_DEFAULT);
  g_curl = api;
}

// One transfer. The fields above `thread` are set before the thread starts and then belong to the main
// thread; the worker writes the result fields and sets `finished` last.
struct Transfer {
  // The starting system's generation; zero after MForgetWebRequests, and MDeliverWebResults never
  // matches zero.
  uint64_t generation = 0;
  MUrlKind kind = MUrlKind::kText;
  MValue element, done, progress, user;
  std::string url;
  std::string target;

  // Set by the main thread; Progress returns nonzero once it is set, which makes curl abort the
  // transfer.
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  // Set by the worker when total or now changes and cleared by MDeliverWebResults, so one progress
  // call covers any number of updates between deliveries.
  std::atomic<bool> progressed{false};
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> now{0};

  // 0 on success, else a curl code, an HTTP status other than 200, -1 for a cut or rejected image,
  // or kUrlStatusRefusedScheme. The main thread reads it only after seeing `finished`.
  int status = 0;
  bool cut = false;
  std::string body;
  std::string contentType;
  std::string finalUrl;
  // Used for kFile only: opened before the thread starts, then committed or abandoned by Run.
  MAtomicFile file;
  std::thread thread;
};

// `lock` guards the vector; the fields of each transfer are handed over through its atomics
// instead.
struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<Transfer>> transfers;
  ~Registry();
};

Registry& Transfers() {
  static Registry registry;
  return registry;
}

MUrlImageFn g_imageHook = nullptr;
// Gives unnamed images distinct names; touched on the main thread only, from Finish.
int g_imageCounter = 0;
std::string g_profilesExt = "sav";
std::string g_savegameExt = "profile";

bool IsCallable(const MValue& v) { return v.Tag() == kTagFunction || v.Tag() == kTagObjectMember; }

// ---------------------------------------------------------------------------------------------------------
// The worker

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // A failed file write returns 0, which stops the transfer the same way.
  if (t->kind == MUrlKind::kFile) return t->file.Write(data, length) ? length : 0;
  const size_t limit = t->kind == MUrlKind::kText ? kUrlTextLimit : kUrlImageLimit;
  // No underflow: the body is never allowed to exceed the limit.
  const size_t room = limit - t->body.size();
  t->body.append(data, length < room ? length : room);
  if (length > room) {
    // The answer is longer than we keep: stop the transfer here (its status stays success for text).
    t->cut = true;
    return 0;
  }
  return length;
}

int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  Transfer* t = static_cast<Transfer*>(user);
  // Stores only on change, so repeated callbacks with the same counts raise no progress call.
  if (t->total.load() != total || t->now.load() != now) {
    t->total.store(total);
    t->now.store(now);
    t->progressed.store(true);
  }
  return t->cancel.load() ? 1 : 0;
}

void Run(Transfer* t) {
  // easyInit is null when LoadCurl failed; the transfer then ends at once with CURLE_FAILED_INIT.
  CURL* curl = g_curl.easyInit ? g_curl.easyInit() : nullptr;
  if (!curl) {
    t->status = CURLE_FAILED_INIT;
    t->finished.store(true);
    return;
  }
  char error[CURL_ERROR_SIZE] = {};
  g_curl.easySetopt(curl, CURLOPT_URL, t->url.c_str());
  g_curl.easySetopt(curl, CURLOPT_ERRORBUFFER, error);
  // Without signals curl's timeouts stay usable from a non-main thread.
  g_curl.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  g_curl.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, kUrlConnectTimeout);
  g_curl.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  g_curl.easySetopt(curl, CURLOPT_MAXREDIRS, kUrlMaxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
  g_curl.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  g_curl.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  g_curl.easySetopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  g_curl.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  g_curl.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  g_curl.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  g_curl.easySetopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  g_curl.easySetopt(curl, CURLOPT_WRITEDATA, t);
  g_curl.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  g_curl.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  g_curl.easySetopt(curl, CURLOPT_XFERINFODATA, t);

  CURLcode code = g_curl.easyPerform(curl);
  long http = 0;
  g_curl.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &http);
  // A text answer cut at kUrlTextLimit counts as success: the script gets the first 65536 bytes.
  if (code == CURLE_WRITE_ERROR && t->cut && t->kind == MUrlKind::kText) code = CURLE_OK;
  // An HTTP code of 0 means no response code arrived, so only a real non-200 code replaces
  // success; a 404 gives status 404.
  if (code != CURLE_OK) t->status = static_cast<int>(code);
  else if (http != 0 && http != 200) t->status = static_cast<int>(http);
  else t->status = 0;
  // An image longer than kUrlImageLimit is useless, so it fails with -1 whatever curl reported.
  if (t->kind == MUrlKind::kImage && t->cut) t->status = -1;
  const char* type = nullptr;
  if (g_curl.easyGetinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) t->contentType = type;
  const char* effective = nullptr;
  if (g_curl.easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) t->finalUrl = effective;
  // A cancelled transfer is not logged, since its failure was asked for.
  if (code != CURLE_OK && !t->cancel.load()) MLog(kLogDiagnostic, kCategory, "'%s': %s", t->url.c_str(), error[0] ? error : g_curl.easyStrerror(code));
  g_curl.easyCleanup(curl);

  // Commit and Abandon both run on the worker, before `finished`, so the main thread never sees a
  // half-written target.
  if (t->kind == MUrlKind::kFile) {
    // The new copy replaces the old one only when it arrived whole.
    if (t->status == 0) {
      if (!t->file.Commit()) t->status = CURLE_WRITE_ERROR;
    } else {
      t->file.Abandon();
    }
  }
  // Last store: every result field above is complete before the main thread can see the transfer
  // as finished.
  t->finished.store(true);
}

// Every transfer is cancelled before the first join, so the threads wind down in parallel rather
// than one after another.
Registry::~Registry() {
  for (auto& t : transfers) t->cancel.store(true);
  for (auto& t : transfers) {
    if (t->thread.joinable()) t->thread.join();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Delivery

// Hands a call to the scheduler's locked queue; its next update moves it into the global context, due now.
void Queue(MScriptSystem& system, const MValue& callee, const MValue* args, int argc) {
  // The callee must pass IsCallable: a function, or a bound member whose object becomes the call's
  // object.
  MDeferredCall call;
  if (callee.Tag() == kTagFunction) {
    call.function = callee.As<MFunction>();
  } else {
    const MBoundMember* bound = callee.As<MBoundMember>();
    call.function = bound->function;
    call.object = MakeRef(kTagObject, bound->object);
  }
  call.argc = argc;
  for (int i = 0; i < argc; ++i) call.args[i] = args[i].Plain();
  // Due time 0: the call runs in the same update that moves it into the global context.
  system.Scheduler().QueueCall(call, 0);
}

// The final URL after redirects when curl reported one; otherwise IMAGE_1, IMAGE_2 and so on.
std::string ImageName(const Transfer& t) {
  if (!t.finalUrl.empty()) return t.finalUrl;
  char name[32];
  std::snprintf(name, sizeof name, "IMAGE_%d", ++g_imageCounter);
  return name;
}

// An image succeeds only when the content type starts with "image/" in any letter case and the
// installed hook accepts the bytes; otherwise its status becomes -1. Done gets (user, status), and
// text transfers add the body.
void Finish(MScriptSystem& system, Transfer& t) {
  int status = t.status;
  if (t.kind == MUrlKind::kImage && status == 0) {
    const bool image = strncasecmp(t.contentType.c_str(), "image/", 6) == 0;
    if (!image || !g_imageHook ||
        !g_imageHook(system.Machine(), t.element, t.body.data(), t.body.size(), ImageName(t).c_str())) {
      status = -1;
    }
  }
  // Without a done callback nothing is queued, though an image hook has already been applied.
  if (!IsCallable(t.done)) return;
  MValue args[3] = {t.user, MakeNumber(status), MValue()};
  int argc = 2;
  if (t.kind == MUrlKind::kText) {
    // The text is interned even when the transfer failed, so done may get a partial or empty body.
    args[2] = MakeText(Intern(t.body.data(), t.body.size()));
    argc = 3;
  }
  Queue(system, t.done, args, argc);
}

}  // namespace

void MSetUrlImageHook(MUrlImageFn fn) { g_imageHook = fn; }

bool MIsWebUrl(const char* url) {
  return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

void MSetEngineOwnedExtensions(const char* profilesExt, const char* savegameExt) {
  g_profilesExt = profilesExt ? profilesExt : "";
  g_savegameExt = savegameExt ? savegameExt : "";
}

std::string MUrlFileName(const char* url) {
  if (!url) return std::string();
  size_t end = std::strcspn(url, "?#");
  size_t start = end;
  while (start > 0 && url[start - 1] != '/' && url[start - 1] != '\\') --start;
  std::string name(url + start, end - start);
  if (name.empty() || name[0] == '.') return std::string();
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return std::string();
  }
  // Names the engine keeps in the user folder or beside the program.
  size_t dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // An empty `b` never matches, so a name without an extension passes the extension checks, and an
  // extension set to "" protects nothing.
  auto same = [](const std::string& a, const std::string& b) { return !b.empty() && strcasecmp(a.c_str(), b.c_str()) == 0; };
  if (same(name, "options.cfg") || MIsPatchArchiveName(name.c_str()) || same(ext, "pak") || same(ext, "tmp") || same(ext, g_profilesExt) ||
      same(ext, g_savegameExt)) {
    return std::string();
  }
  return name;
}

bool MStartUrlRequest(MScriptSystem& system, MUrlKind kind, const char* url, const std::string& target,
                      const MValue& element, const MValue& done, const MValue& progress, const MValue& user) {
  // The library is loaded once per program on the first request; later calls skip LoadCurl even
  // after it failed.
  static std::once_flag curlReady;
  std::call_once(curlReady, LoadCurl);
  auto t = std::make_unique<Transfer>();
  t->generation = system.Generation();
  t->kind = kind;
  t->element = element.Plain();
  t->done = done.Plain();
  t->progress = progress.Plain();
  t->user = user.Plain();
  // The URL is checked in the form given but fetched in the form UrlEncode returns.
  t->url = UrlEncode(url, 1);
  t->target = target;
  bool start = true;
  // A refused transfer is still registered, already finished, so the next delivery calls done with
  // its status like any other.
  if (!MIsWebUrl(url)) {
    MLog(kLogError, "Script", "refused URL '%s': only http and https are fetched", url);
    t->status = kUrlStatusRefusedScheme;
    start = false;
  } else if (kind == MUrlKind::kFile && !t->file.Open(target)) {
    MLog(kLogError, "Script", "url_get_file: cannot write '%s'", target.c_str());
    t->status = CURLE_WRITE_ERROR;
    start = false;
  }
  Transfer* raw = t.get();
  if (!start) raw->finished.store(true);
  Registry& registry = Transfers();
  // The thread is stored while the lock is held, so MDeliverWebResults, which joins under the same
  // lock, never reads `thread` while it is being assigned.
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.transfers.push_back(std::move(t));
  if (start) {
    try {
      raw->thread = std::thread(Run, raw);
    } catch (...) {
      raw->file.Abandon();
      registry.transfers.pop_back();
      MLog(kLogError, kCategory, "no thread for '%s'", url);
      return false;
    }
  }
  return true;
}

void MDeliverWebResults(MScriptSystem& system) {
  Registry& registry = Transfers();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto& list = registry.transfers;
  // `i` advances only past transfers that are kept; after an erase the next transfer has moved
  // into slot `i`.
  for (size_t i = 0; i < list.size();) {
    Transfer& t = *list[i];
    const bool mine = t.generation == system.Generation();
    const bool finished = t.finished.load();
    // Progress goes only to running transfers of this system whose counts changed since the last
    // delivery.
    if (mine && !finished && IsCallable(t.progress) && t.progressed.exchange(false)) {
      MValue args[3] = {t.user, MakeNumber(static_cast<double>(t.total.load())),
                        MakeNumber(static_cast<double>(t.now.load()))};
      Queue(system, t.progress, args, 3);
    }
    if (!finished) {
      ++i;
      continue;
    }
    // The worker has already set `finished`, so this join is short; refused transfers never had a
    // thread and are not joinable.
    if (t.thread.joinable()) t.thread.join();
    // Transfers of another generation are joined and dropped with no callback.
    if (mine) Finish(system, t);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// The thread keeps running until it notices `cancel`; the entry stays until a later delivery or
// MStopWebRequests removes it.
void MForgetWebRequests(uint64_t generation) {
  Registry& registry = Transfers();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (auto& t : registry.transfers) {
    if (t->generation != generation) continue;
    t->cancel.store(true);
    t->generation = 0;  // no system has generation 0: the result is never delivered
    // Clearing the script values keeps a replaced engine's functions and objects out of the
    // registry.
    t->element = t->done = t->progress = t->user = MValue();
  }
}

// The list is swapped out under the lock and joined outside it, so the registry stays usable while
// threads stop, and the destructor later finds it empty.
void MStopWebRequests() {
  Registry& registry = Transfers();
  std::vector<std::unique_ptr<Transfer>> stopping;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    stopping.swap(registry.transfers);
  }
  for (auto& t : stopping) t->cancel.store(true);
  for (auto& t : stopping) {
    if (t->thread.joinable()) t->thread.join();
  }
}

// Counts finished transfers not yet delivered as well as running ones.
size_t MWebRequestCount() {
  Registry& registry = Transfers();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.transfers.size();
}
