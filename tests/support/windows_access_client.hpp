// A screen reader's side of the Windows accessibility bridge, for the tests and the dump tool:
// UI Automation's flat client API (UIAutomationCoreApi.h, which mingw-w64 lacks, loaded at run
// time) and small helpers for reading a window's tree through MSAA and UI Automation.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <ole2.h>
#include <oleacc.h>
#include <uiautomationcore.h>
#include <uiautomationclient.h>
// clang-format on

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvarnlo::access_client {

DECLARE_HANDLE(HUIANODE);
DECLARE_HANDLE(HUIAPATTERNOBJECT);
enum UiaConditionType { CONDITION_TRUE = 0 };
struct UiaCondition {
  UiaConditionType type;
};
enum UiaTreeScope { SCOPE_ELEMENT = 1 };
struct UiaCacheRequest {
  UiaCondition* view_condition;
  UiaTreeScope scope;
  PROPERTYID* properties;
  int property_count;
  PATTERNID* patterns;
  int pattern_count;
  int element_mode;  // AutomationElementMode_Full = 1
};
struct UiaClientApi {
  HRESULT(WINAPI* node_from_handle)(HWND, HUIANODE*) = nullptr;
  HRESULT(WINAPI* get_property_value)(HUIANODE, PROPERTYID, VARIANT*) = nullptr;
  HRESULT(WINAPI* navigate)
  (HUIANODE, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
  HRESULT(WINAPI* node_from_variant)(VARIANT*, HUIANODE*) = nullptr;
  BOOL(WINAPI* node_release)(HUIANODE) = nullptr;
  HRESULT(WINAPI* get_pattern_provider)(HUIANODE, PATTERNID, HUIAPATTERNOBJECT*) = nullptr;
  HRESULT(WINAPI* invoke)(HUIAPATTERNOBJECT) = nullptr;
  BOOL(WINAPI* pattern_release)(HUIAPATTERNOBJECT) = nullptr;
};

inline UiaClientApi load_uia_client() {
  UiaClientApi api;
  HMODULE module = ::LoadLibraryW(L"uiautomationcore.dll");
  if (!module) return api;
  auto get = [module](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
        reinterpret_cast<void*>(::GetProcAddress(module, name)));
  };
  get(api.node_from_handle, "UiaNodeFromHandle");
  get(api.get_property_value, "UiaGetPropertyValue");
  get(api.navigate, "UiaNavigate");
  get(api.node_from_variant, "UiaHUiaNodeFromVariant");
  get(api.node_release, "UiaNodeRelease");
  get(api.get_pattern_provider, "UiaGetPatternProvider");
  get(api.invoke, "InvokePattern_Invoke");
  get(api.pattern_release, "UiaPatternRelease");
  return api;
}

// Wine exports some entry points as stubs that raise an exception when called: those are only
// called on Windows.
inline bool under_wine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      if (p_) p_->Release();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

inline VARIANT child_id(LONG id) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}
inline const VARIANT SELF = child_id(CHILDID_SELF);

inline std::string utf8(const wchar_t* text, std::size_t size) {
  if (!text || size == 0) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

inline std::string take_bstr(BSTR text) {
  std::string out = utf8(text, text ? ::SysStringLen(text) : 0);
  ::SysFreeString(text);
  return out;
}

/// One line per node, depth-first: what a screen reader walking the tree meets.
struct Seen {
  int depth;
  std::string name;
  long role;  // MSAA role or UIA control type
  long state;
  bool operator==(const Seen&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << std::string(static_cast<std::size_t>(seen.depth) * 2, ' ') << seen.name << " ("
             << seen.role << ", " << std::hex << seen.state << std::dec << ")";
}

/// Called for each node read, with its object, while the walk holds it.
using MsaaVisit = std::function<void(IAccessible* object, const Seen& seen)>;

/// Reads a node and everything below it, depth-first, as a screen reader walks the tree.
inline HRESULT read_msaa(IAccessible* object, int depth, std::vector<Seen>& seen,
                         const MsaaVisit& visit = {}) {
  BSTR name = nullptr;
  VARIANT role, state;
  LONG count = 0;
  HRESULT result = object->get_accName(SELF, &name);
  if (SUCCEEDED(result)) result = object->get_accRole(SELF, &role);
  if (SUCCEEDED(result)) result = object->get_accState(SELF, &state);
  if (SUCCEEDED(result)) result = object->get_accChildCount(&count);
  if (FAILED(result)) return result;
  seen.push_back({depth, take_bstr(name), role.lVal, state.lVal});
  if (visit) visit(object, seen.back());
  if (count == 0) return S_OK;
  std::vector<VARIANT> children(static_cast<std::size_t>(count));
  LONG obtained = 0;
  result = ::AccessibleChildren(object, 0, count, children.data(), &obtained);
  for (LONG i = 0; i < obtained; ++i) {
    VARIANT& child = children[static_cast<std::size_t>(i)];
    Ref<IAccessible> accessible;
    if (SUCCEEDED(result) && child.vt != VT_DISPATCH) result = E_UNEXPECTED;  // all are objects
    if (SUCCEEDED(result))
      result = child.pdispVal->QueryInterface(__uuidof(IAccessible),
                                              reinterpret_cast<void**>(accessible.put()));
    ::VariantClear(&child);
    if (SUCCEEDED(result)) result = read_msaa(accessible.get(), depth + 1, seen, visit);
  }
  if (SUCCEEDED(result) && obtained != count) result = E_UNEXPECTED;
  return result;
}

inline std::string uia_text(const UiaClientApi& api, HUIANODE node, PROPERTYID property) {
  VARIANT v;
  ::VariantInit(&v);
  if (FAILED(api.get_property_value(node, property, &v)) || v.vt != VT_BSTR) return "?";
  std::string out = utf8(v.bstrVal, ::SysStringLen(v.bstrVal));
  ::VariantClear(&v);
  return out;
}

inline long uia_int(const UiaClientApi& api, HUIANODE node, PROPERTYID property) {
  VARIANT v;
  ::VariantInit(&v);
  if (FAILED(api.get_property_value(node, property, &v))) return -1;
  if (v.vt == VT_BOOL) return v.boolVal ? 1 : 0;
  return v.vt == VT_I4 ? v.lVal : -1;
}

inline HUIANODE uia_step(const UiaClientApi& api, HUIANODE from, NavigateDirection direction) {
  UiaCondition all{CONDITION_TRUE};
  UiaCacheRequest request{&all, SCOPE_ELEMENT, nullptr, 0, nullptr, 0, 1};
  SAFEARRAY* found = nullptr;
  BSTR structure = nullptr;
  if (FAILED(api.navigate(from, direction, &all, &request, &found, &structure)) || !found)
    return nullptr;
  ::SysFreeString(structure);
  LONG at[2] = {0, 0};
  VARIANT v;
  ::VariantInit(&v);
  HUIANODE next = nullptr;
  if (SUCCEEDED(::SafeArrayGetElement(found, at, &v))) api.node_from_variant(&v, &next);
  ::SafeArrayDestroy(found);
  return next;
}

/// Reads a node and, down to `max_depth`, everything below it.
inline void read_uia(const UiaClientApi& api, HUIANODE node, int depth, std::vector<Seen>& seen,
                     int max_depth = INT_MAX) {
  // Name, control type, and as the state the keyboard-focus flag with the enabled flag.
  seen.push_back({depth, uia_text(api, node, UIA_NamePropertyId),
                  uia_int(api, node, UIA_ControlTypePropertyId),
                  uia_int(api, node, UIA_HasKeyboardFocusPropertyId) * 2 +
                      uia_int(api, node, UIA_IsEnabledPropertyId)});
  if (depth >= max_depth) return;
  for (HUIANODE child = uia_step(api, node, NavigateDirection_FirstChild); child;) {
    read_uia(api, child, depth + 1, seen, max_depth);
    HUIANODE next = uia_step(api, child, NavigateDirection_NextSibling);
    api.node_release(child);
    child = next;
  }
}

inline HUIANODE uia_find(const UiaClientApi& api, HUIANODE node, const std::string& automation_id) {
  if (uia_text(api, node, UIA_AutomationIdPropertyId) == automation_id) return node;
  for (HUIANODE child = uia_step(api, node, NavigateDirection_FirstChild); child;) {
    if (HUIANODE found = uia_find(api, child, automation_id)) {
      if (found != child) api.node_release(child);
      return found;
    }
    HUIANODE next = uia_step(api, child, NavigateDirection_NextSibling);
    api.node_release(child);
    child = next;
  }
  return nullptr;
}

}  // namespace kvarnlo::access_client
