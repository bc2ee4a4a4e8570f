/*
 * Holds the program's extensions and keeps a chain of registries. Constructing a registry makes it
 * current and saves the previous one, and destroying the current one restores it. Add takes
 * ownership and joins the extension to an event queue. Enable marks listed extensions and appends
 * them to the active list, which alone receives Start and Update.
 */
#include "script/extension.h"

#include <cstring>

#include "script/script_system.h"

namespace {
MExtensionRegistry* g_current = nullptr;
}

MExtension::MExtension(const char* name) : m_name(InternPermanent(name)) {}

bool MExtension::HandleEvent(MEvent& event) {
  (void)event;
  return false;
}

void MExtension::RegisterTable(MScriptSystem& system, const MBuiltinEntry* rows, size_t count) const {
  // The enabled flag is read now, so an extension enabled after RegisterBuiltins has run keeps its
  // built-ins without a callback.
  for (size_t i = 0; i < count; ++i) system.RegisterBuiltin(rows[i].name, m_enabled ? rows[i].function : nullptr, rows[i].resultMode);
}

MExtensionRegistry::MExtensionRegistry() : m_previous(g_current) { g_current = this; }

MExtensionRegistry::~MExtensionRegistry() {
  // The active list holds raw pointers into m_known, so it is emptied before the owners are
  // destroyed.
  m_active.clear();
  for (auto& extension : m_known) {
    if (m_queue) m_queue->RemoveListener(extension.get());
  }
  m_known.clear();
  if (g_current == this) g_current = m_previous;
}

MExtensionRegistry* MExtensionRegistry::Current() { return g_current; }

MExtension* MExtensionRegistry::Add(std::unique_ptr<MExtension> extension, MEventQueue* queue) {
  if (queue) {
    m_queue = queue;
    queue->AddListener(extension.get());
  }
  m_known.push_back(std::move(extension));
  return m_known.back().get();
}

MExtension* MExtensionRegistry::Find(const MName* name) const {
  for (const auto& extension : m_known) {
    if (extension->Name() == name) return extension.get();
  }
  return nullptr;
}

MExtension* MExtensionRegistry::Find(const char* name) const {
  const MName* interned = name ? Names().Find(name) : nullptr;
  return interned ? Find(interned) : nullptr;
}

bool MExtensionRegistry::Enable(const char* list, std::string* failed) {
  if (!list) return true;
  const char* p = list;
  // Empty segments, as in "a,,b", are skipped, and names already enabled are not added twice. On
  // an unavailable name, the extensions enabled earlier stay enabled.
  while (*p) {
    const char* end = std::strchr(p, ',');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    const MName* name = length > 0 ? Names().Find(p, length) : nullptr;
    if (MExtension* extension = name ? Find(name) : nullptr) {
      if (!extension->Available()) {
        if (failed) failed->assign(p, length);
        return false;
      }
      if (!extension->Enabled()) {
        extension->SetEnabled(true);
        m_active.push_back(extension);
      }
    }
    p += length;
    if (*p == ',') ++p;
  }
  return true;
}

void MExtensionRegistry::StartActive() {
  for (MExtension* extension : m_active) extension->Start();
}

void MExtensionRegistry::Update(double seconds) {
  for (MExtension* extension : m_active) extension->Update(seconds);
}

void MExtensionRegistry::RegisterBuiltins(MScriptSystem& system) {
  for (auto& extension : m_known) extension->RegisterBuiltins(system);
}

void MUpdateExtensions(double seconds) {
  if (g_current) g_current->Update(seconds);
}
