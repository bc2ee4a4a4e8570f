// Extensions: the engine's bridges to outside services. Each is an event listener with a name, a few
// virtual operations and a group of script built-ins. On this platform none is connected to a service:
// every one is available, starts and updates doing nothing, and answers its built-ins with fixed results.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/names.h"

class MScriptSystem;
struct MBuiltinEntry;

class MExtension : public MEventListener {
 public:
  /// An extension named `name` (interned permanently), not enabled.
  explicit MExtension(const char* name);
  ~MExtension() override = default;
  MExtension(const MExtension&) = delete;
  MExtension& operator=(const MExtension&) = delete;

  /// Looks at an engine event; the extensions here consume none, so every event passes on.
  bool HandleEvent(MEvent& event) override;
  /// Whether the service can be used: always here.
  virtual bool Available() { return true; }
  /// Starts the service once enabled: nothing here.
  virtual void Start() {}
  /// Per-frame work with the time that passed: nothing here.
  virtual void Update(double seconds) { (void)seconds; }
  /// Adds the extension's built-ins to `system`. While the extension is switched off they are
  /// registered without callback, so calling them does nothing.
  virtual void RegisterBuiltins(MScriptSystem& system) = 0;

  MName* Name() const { return m_name; }
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }

 protected:
  /// Registers a table of built-ins for this extension (callbacks dropped while switched off).
  void RegisterTable(MScriptSystem& system, const MBuiltinEntry* rows, size_t count) const;

 private:
  MName* m_name;
  bool m_enabled = false;
};

/// The known extensions (in creation order) and the active ones (started, in the order of the project's
/// list). One registry exists at a time, owned by the application object; built-ins reach it through
/// Current().
class MExtensionRegistry {
 public:
  /// An empty registry; it becomes the current one.
  MExtensionRegistry();
  /// Destroys every known extension, removing each from the listener list it joined.
  ~MExtensionRegistry();
  MExtensionRegistry(const MExtensionRegistry&) = delete;
  MExtensionRegistry& operator=(const MExtensionRegistry&) = delete;

  /// The registry that exists now, or null.
  static MExtensionRegistry* Current();

  /// Creates the six extensions of this program (ZPH, Steam, Facebook, Social, GameCenter, Kochava) and
  /// registers each as a listener of `queue` (not owned; must outlive the registry).
  void CreateAll(MEventQueue& queue);
  /// Adds one extension (owned from now on) and registers it as a listener of `queue` when given.
  MExtension* Add(std::unique_ptr<MExtension> extension, MEventQueue* queue);

  /// The known extension of that name, or null (linear search by name identity).
  MExtension* Find(const MName* name) const;
  MExtension* Find(const char* name) const;

  /// Enables the extensions of a comma-separated list (no blanks): each listed, known extension that is
  /// available is enabled and joins the active list; a name that matches none is skipped. Returns false,
  /// with the name in `*failed`, when a listed extension is not available.
  bool Enable(const char* list, std::string* failed);
  /// Starts every active extension, in order.
  void StartActive();
  /// Updates every active extension.
  void Update(double seconds);
  /// Registers the built-ins of every known extension, in creation order.
  void RegisterBuiltins(MScriptSystem& system);

  const std::vector<MExtension*>& Active() const { return m_active; }
  size_t KnownCount() const { return m_known.size(); }

 private:
  std::vector<std::unique_ptr<MExtension>> m_known;
  std::vector<MExtension*> m_active;
  MEventQueue* m_queue = nullptr;
  MExtensionRegistry* m_previous = nullptr;
};

/// The engine's per-frame hook: updates the active extensions of the current registry (none: nothing).
void MUpdateExtensions(double seconds);
