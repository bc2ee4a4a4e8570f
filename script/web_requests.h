// Web transfers for the url_get built-ins: one background thread per transfer on libcurl, results handed
// back to the main thread as deferred calls of the global context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "script/script_value.h"

class MScriptMachine;
class MScriptSystem;

/// What a transfer does with the answer.
enum class MUrlKind : int { kText, kImage, kFile };

/// Most bytes url_get hands to the script; the rest of an answer is cut.
constexpr size_t kUrlTextLimit = 65536;
/// Most bytes url_get_image collects before it gives up.
constexpr size_t kUrlImageLimit = 32u << 20;
/// Most redirects followed.
constexpr long kUrlMaxRedirects = 5;
/// Connect time-out in seconds.
constexpr long kUrlConnectTimeout = 10;
/// The status reported for a URL whose scheme is not http or https (the transfer library's code for an
/// unsupported protocol).
constexpr int kUrlStatusRefusedScheme = 1;

/// Applies an image answer to an element (decoding and the element's image belong to higher layers).
/// Called on the main thread; returns false when the bytes are no image it can decode.
using MUrlImageFn = bool (*)(MScriptMachine& machine, const MValue& element, const void* data, size_t size,
                             const char* name);
/// Installs the image hook (null removes it; url_get_image then reports -1).
void MSetUrlImageHook(MUrlImageFn fn);

/// Whether `url` begins with "http://" or "https://" (letter case ignored).
bool MIsWebUrl(const char* url);

/// The file name url_get_file uses for `url`: the part after the last "/" or "\" with the query and
/// fragment stripped. Empty when that part is empty, holds anything but letters, digits, ".", "_" and
/// "-", begins with ".", or is a name the engine owns (patch archives, options, profiles, savegames).
std::string MUrlFileName(const char* url);

/// Sets the extensions of the profile list and savegame files, which url_get_file never overwrites
/// (defaults "sav" and "profile").
void MSetEngineOwnedExtensions(const char* profilesExt, const char* savegameExt);

/// Starts a transfer of `url` for the script system `system`. `target` is the file path for kFile;
/// `element` the element for kImage. `done` and `progress` are called later with `user` (see
/// MDeliverWebResults). A URL that is not http or https is not fetched: done gets the refused status.
/// Returns false when nothing was started (no thread could be made).
bool MStartUrlRequest(MScriptSystem& system, MUrlKind kind, const char* url, const std::string& target,
                      const MValue& element, const MValue& done, const MValue& progress, const MValue& user);

/// Main thread, once per engine update (the scheduler calls it first): for every transfer of `system`,
/// queues at most one progress call and, when it has ended, its done call on the scheduler's locked queue,
/// which the same update moves into the global context (due now). Allocates nothing when no transfer runs.
void MDeliverWebResults(MScriptSystem& system);

/// Cancels the transfers started for the script system of `generation`; their results are dropped, so
/// nothing calls into a replaced engine. Threads are joined by MDeliverWebResults of any later system or
/// by MStopWebRequests.
void MForgetWebRequests(uint64_t generation);

/// Cancels every transfer and joins every thread (program exit).
void MStopWebRequests();

/// Number of transfers not yet delivered or joined.
size_t MWebRequestCount();
