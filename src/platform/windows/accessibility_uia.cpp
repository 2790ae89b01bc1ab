// UI Automation elements over the handed-over tree: one small object per element a client asks
// for, named by the node's id, so that an element outlives the frame it came from and answers
// UIA_E_ELEMENTNOTAVAILABLE once its control is gone. UI Automation calls these from its own
// threads; every call reads the snapshot current at that moment.
// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <atomic>
#include <string>

#include "platform/windows/accessibility_shared.hpp"
#include "platform/windows/wide.hpp"

namespace kvarnlo::access {
namespace {

CONTROLTYPEID control_type(AccessRole role) {
  switch (role) {
    case AccessRole::window:
      return uia::WINDOW;
    case AccessRole::section:
      return uia::GROUP;
    case AccessRole::heading:
      return uia::TEXT;
    case AccessRole::push_button:
      return uia::BUTTON;
    case AccessRole::check_box:
      return uia::CHECK_BOX;
    case AccessRole::text_field:
      return uia::EDIT;
    case AccessRole::combo_box:
      return uia::COMBO_BOX;
    case AccessRole::list:
      return uia::LIST;
    case AccessRole::list_item:
      return uia::LIST_ITEM;
    case AccessRole::status:
      return uia::STATUS_BAR;
    case AccessRole::label:
      return uia::TEXT;
  }
  return uia::TEXT;
}

bool supports_invoke(const AccessNode& n) { return has_action(n, AccessActionKind::press); }
bool supports_toggle(const AccessNode& n) {
  return (n.states & ACCESS_CHECKABLE) || has_action(n, AccessActionKind::toggle);
}
bool supports_value(const AccessNode& n) { return n.role == AccessRole::text_field; }
bool supports_expand(const AccessNode& n) { return n.states & ACCESS_EXPANDABLE; }

void set_bool(VARIANT* v, bool value) {
  v->vt = VT_BOOL;
  v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void set_int(VARIANT* v, int value) {
  v->vt = VT_I4;
  v->lVal = value;
}

HRESULT set_text(VARIANT* v, const std::wstring& text) {
  v->bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!v->bstrVal) return E_OUTOFMEMORY;
  v->vt = VT_BSTR;
  return S_OK;
}

uia::ToggleState toggle_state(const AccessNode& n) {
  return (n.states & ACCESS_CHECKED) ? uia::ToggleState::on : uia::ToggleState::off;
}

uia::ExpandCollapseState expand_state(const AccessNode& n) {
  if (!(n.states & ACCESS_EXPANDABLE)) return uia::ExpandCollapseState::leaf;
  return (n.states & ACCESS_EXPANDED) ? uia::ExpandCollapseState::expanded
                                      : uia::ExpandCollapseState::collapsed;
}

// COM objects end through Release, never through a base pointer's destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot,
                      public IInvokeProvider,
                      public IToggleProvider,
                      public IValueProvider,
                      public IExpandCollapseProvider {
 public:
  Element(bool root, std::uint32_t id) : root_(root), id_(id) {}

  // IUnknown, answered for all the interfaces alike.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (iid == IID_IUnknown || iid == __uuidof(IRawElementProviderSimple)) {
      *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (iid == __uuidof(IRawElementProviderFragment)) {
      *out = static_cast<IRawElementProviderFragment*>(this);
    } else if (iid == __uuidof(IRawElementProviderFragmentRoot) && root_) {
      *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else if (iid == __uuidof(IInvokeProvider) && n && supports_invoke(*n)) {
      *out = static_cast<IInvokeProvider*>(this);
    } else if (iid == __uuidof(IToggleProvider) && n && supports_toggle(*n)) {
      *out = static_cast<IToggleProvider*>(this);
    } else if (iid == __uuidof(IValueProvider) && n && supports_value(*n)) {
      *out = static_cast<IValueProvider*>(this);
    } else if (iid == __uuidof(IExpandCollapseProvider) && n && supports_expand(*n)) {
      *out = static_cast<IExpandCollapseProvider*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    if (!options) return E_POINTER;
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    IUnknown* provider = nullptr;
    if (pattern == UIA_InvokePatternId && supports_invoke(*n)) {
      provider = static_cast<IInvokeProvider*>(this);
    } else if (pattern == UIA_TogglePatternId && supports_toggle(*n)) {
      provider = static_cast<IToggleProvider*>(this);
    } else if (pattern == UIA_ValuePatternId && supports_value(*n)) {
      provider = static_cast<IValueProvider*>(this);
    } else if (pattern == UIA_ExpandCollapsePatternId && supports_expand(*n)) {
      provider = static_cast<IExpandCollapseProvider*>(this);
    }
    if (provider) {
      provider->AddRef();
      *out = provider;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    const View view = current_view();
    const std::int32_t i = index(view);
    const AccessNode* n = view.node(i);
    if (!n) return uia::ELEMENT_GONE;
    switch (property) {
      case UIA_ControlTypePropertyId:
        set_int(out, control_type(n->role));
        break;
      case UIA_NamePropertyId:
        return set_text(out, display_name(view, i));
      case UIA_HelpTextPropertyId:
        if (!n->description.empty()) return set_text(out, widen(n->description));
        break;
      case UIA_AutomationIdPropertyId:
        if (!root_) return set_text(out, L"kvarnlo-" + std::to_wstring(n->id));
        break;
      case UIA_IsEnabledPropertyId:
        set_bool(out, !(n->states & ACCESS_DISABLED));
        break;
      case UIA_IsKeyboardFocusablePropertyId:
        set_bool(out, n->states & ACCESS_FOCUSABLE);
        break;
      case UIA_HasKeyboardFocusPropertyId:
        set_bool(out, i == view.snapshot->tree.focus || (n->states & ACCESS_FOCUSED));
        break;
      case UIA_IsOffscreenPropertyId:
        set_bool(out, n->states & ACCESS_OFFSCREEN);
        break;
      case UIA_IsControlElementPropertyId:
      case UIA_IsContentElementPropertyId:
        set_bool(out, true);
        break;
      case UIA_LiveSettingPropertyId:
        if (n->role == AccessRole::status) set_int(out, uia::LIVE_SETTING_POLITE);
        break;
      case uia::HEADING_LEVEL:
        if (n->role == AccessRole::heading) set_int(out, uia::HEADING_LEVEL_1);
        break;
      // The patterns' own properties too: clients that read properties only (Wine's among
      // them) then see the ticks, the values and the open drop-down as well.
      case UIA_IsInvokePatternAvailablePropertyId:
        set_bool(out, supports_invoke(*n));
        break;
      case UIA_IsTogglePatternAvailablePropertyId:
        set_bool(out, supports_toggle(*n));
        break;
      case UIA_IsValuePatternAvailablePropertyId:
        set_bool(out, supports_value(*n));
        break;
      case UIA_IsExpandCollapsePatternAvailablePropertyId:
        set_bool(out, supports_expand(*n));
        break;
      case UIA_ToggleToggleStatePropertyId:
        if (supports_toggle(*n)) set_int(out, static_cast<int>(toggle_state(*n)));
        break;
      case UIA_ValueValuePropertyId:
        if (supports_value(*n)) return set_text(out, widen_value(*n));
        break;
      case UIA_ValueIsReadOnlyPropertyId:
        if (supports_value(*n)) set_bool(out, n->states & ACCESS_DISABLED);
        break;
      case UIA_ExpandCollapseExpandCollapseStatePropertyId:
        if (supports_expand(*n)) set_int(out, static_cast<int>(expand_state(*n)));
        break;
      default:
        break;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!root_) return S_OK;
    const View view = current_view();
    const auto host = uia_api().host_provider_from_hwnd;
    if (!view) return uia::ELEMENT_GONE;
    return host ? host(view.window, out) : S_OK;
  }

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    const std::int32_t i = index(view);
    const AccessNode* n = view.node(i);
    if (!n) return uia::ELEMENT_GONE;
    std::int32_t target = -1;
    switch (direction) {
      case NavigateDirection_Parent:
        if (i != 0) target = n->parent;
        break;
      case NavigateDirection_FirstChild:
        if (!n->children.empty()) target = n->children.front();
        break;
      case NavigateDirection_LastChild:
        if (!n->children.empty()) target = n->children.back();
        break;
      case NavigateDirection_NextSibling:
      case NavigateDirection_PreviousSibling: {
        const AccessNode* parent = i == 0 ? nullptr : view.node(n->parent);
        if (!parent) break;
        const auto& siblings = parent->children;
        for (std::size_t k = 0; k < siblings.size(); ++k) {
          if (siblings[k] != i) continue;
          if (direction == NavigateDirection_NextSibling && k + 1 < siblings.size())
            target = siblings[k + 1];
          if (direction == NavigateDirection_PreviousSibling && k > 0) target = siblings[k - 1];
          break;
        }
        break;
      }
    }
    if (!view.node(target)) return S_OK;
    return fragment(view, target, out);
  }

  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (root_) return S_OK;  // the window's host provider names the root
    SAFEARRAY* ids = ::SafeArrayCreateVector(VT_I4, 0, 2);
    if (!ids) return E_OUTOFMEMORY;
    LONG at = 0;
    int value = UiaAppendRuntimeId;
    ::SafeArrayPutElement(ids, &at, &value);
    at = 1;
    value = static_cast<int>(id_);
    ::SafeArrayPutElement(ids, &at, &value);
    *out = ids;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
    if (!out) return E_POINTER;
    *out = UiaRect{};
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    if (!(n->states & ACCESS_OFFSCREEN)) *out = UiaRect{n->x, n->y, n->width, n->height};
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFocus() override { return act(AccessActionKind::focus); }

  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    if (!view) return uia::ELEMENT_GONE;
    *out = new Element(true, 0);
    return S_OK;
  }

  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    if (!view) return uia::ELEMENT_GONE;
    const std::int32_t found = view.hit(0, x, y);
    return fragment(view, found < 0 ? 0 : found, out);
  }

  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    if (!view) return uia::ELEMENT_GONE;
    const std::int32_t focus = view.snapshot->tree.focus;
    if (focus <= 0) return S_OK;
    return fragment(view, focus, out);
  }

  // Patterns
  HRESULT STDMETHODCALLTYPE Invoke() override { return act(AccessActionKind::press); }

  HRESULT STDMETHODCALLTYPE Toggle() override {
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    // A box that only knows "press" is ticked by pressing it, as a click would.
    return act(has_action(*n, AccessActionKind::toggle) ? AccessActionKind::toggle
                                                        : AccessActionKind::press);
  }

  HRESULT STDMETHODCALLTYPE get_ToggleState(uia::ToggleState* out) override {
    if (!out) return E_POINTER;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    *out = toggle_state(*n);
    return S_OK;
  }

  // Text is typed, not set from outside: the requests carry no text.
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR) override { return uia::NOT_SUPPORTED; }

  HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    const std::wstring value = widen_value(*n);
    *out = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
    if (!out) return E_POINTER;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    *out = (n->states & ACCESS_DISABLED) ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Expand() override { return open_or_close(true); }
  HRESULT STDMETHODCALLTYPE Collapse() override { return open_or_close(false); }

  HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(uia::ExpandCollapseState* out) override {
    if (!out) return E_POINTER;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    *out = expand_state(*n);
    return S_OK;
  }

 private:
  ~Element() = default;

  std::int32_t index(const View& view) const {
    if (!view) return -1;
    return root_ ? 0 : view.index_of(id_);
  }

  static std::wstring widen_value(const AccessNode& n) { return widen(n.value); }

  static HRESULT fragment(const View& view, std::int32_t i, IRawElementProviderFragment** out) {
    IRawElementProviderSimple* simple = new_uia_element(view, i);
    const HRESULT result = simple->QueryInterface(__uuidof(IRawElementProviderFragment),
                                                  reinterpret_cast<void**>(out));
    simple->Release();
    return result;
  }

  HRESULT act(AccessActionKind kind) {
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    if (n->states & ACCESS_DISABLED) return uia::ELEMENT_DISABLED;
    if (kind == AccessActionKind::focus ? !(n->states & ACCESS_FOCUSABLE) : !has_action(*n, kind))
      return uia::INVALID_OPERATION;
    return post_request(n->id, kind) ? S_OK : E_FAIL;
  }

  HRESULT open_or_close(bool open) {
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return uia::ELEMENT_GONE;
    if (static_cast<bool>(n->states & ACCESS_EXPANDED) == open) return S_OK;
    return act(AccessActionKind::press);  // the drop-down opens and closes as a click does
  }

  std::atomic<ULONG> refs_{1};
  const bool root_;
  const std::uint32_t id_;
};
#pragma GCC diagnostic pop

}  // namespace

IRawElementProviderSimple* new_uia_element(const View& view, std::int32_t index) {
  const AccessNode* n = view.node(index);
  return new Element(index == 0, n ? n->id : 0);
}

}  // namespace kvarnlo::access
