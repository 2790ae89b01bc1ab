// MSAA objects over the handed-over tree, for clients that ask for OBJID_CLIENT rather than a
// UI Automation provider (older screen readers, UI Automation's own MSAA proxy, and Wine, whose
// UI Automation does not reach patterns yet). Every node is an object of its own, named by its
// id; children may also be addressed by position (1-based) or, as events name them, by the
// negative child id of msaa_child_id. The objects aggregate the free-threaded marshaler: they
// read only the immutable snapshot, so any thread of this process may call them directly.
// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <ole2.h>
#include <oleacc.h>
// clang-format on

#include <atomic>
#include <cmath>
#include <string>

#include "platform/windows/accessibility_shared.hpp"
#include "platform/windows/wide.hpp"
#include "texts/translate.hpp"

namespace kvarnlo::access {
namespace {

LONG msaa_role(AccessRole role, bool client_area) {
  switch (role) {
    case AccessRole::window:
      return client_area ? ROLE_SYSTEM_CLIENT : ROLE_SYSTEM_WINDOW;
    case AccessRole::section:
      return ROLE_SYSTEM_GROUPING;
    case AccessRole::heading:
      return ROLE_SYSTEM_STATICTEXT;
    case AccessRole::push_button:
      return ROLE_SYSTEM_PUSHBUTTON;
    case AccessRole::check_box:
      return ROLE_SYSTEM_CHECKBUTTON;
    case AccessRole::text_field:
      return ROLE_SYSTEM_TEXT;
    case AccessRole::combo_box:
      return ROLE_SYSTEM_COMBOBOX;
    case AccessRole::list:
      return ROLE_SYSTEM_LIST;
    case AccessRole::list_item:
      return ROLE_SYSTEM_LISTITEM;
    case AccessRole::status:
      return ROLE_SYSTEM_STATUSBAR;
    case AccessRole::label:
      return ROLE_SYSTEM_STATICTEXT;
  }
  return ROLE_SYSTEM_STATICTEXT;
}

LONG msaa_state(const AccessNode& n, bool focused) {
  LONG state = 0;
  if (n.states & ACCESS_CHECKED) state |= STATE_SYSTEM_CHECKED;
  if (n.states & ACCESS_FOCUSABLE) state |= STATE_SYSTEM_FOCUSABLE;
  if (focused || (n.states & ACCESS_FOCUSED)) state |= STATE_SYSTEM_FOCUSED;
  if (n.states & ACCESS_DISABLED) state |= STATE_SYSTEM_UNAVAILABLE;
  if (n.states & ACCESS_EXPANDABLE)
    state |= (n.states & ACCESS_EXPANDED) ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED;
  if (n.states & ACCESS_OFFSCREEN) state |= STATE_SYSTEM_OFFSCREEN;
  if (n.role == AccessRole::status || n.role == AccessRole::label || n.role == AccessRole::heading)
    state |= STATE_SYSTEM_READONLY;
  return state;
}

/// The action a default action performs: press, else toggle.
bool default_action(const AccessNode& n, AccessActionKind* kind) {
  if (has_action(n, AccessActionKind::press)) {
    *kind = AccessActionKind::press;
    return true;
  }
  if (has_action(n, AccessActionKind::toggle)) {
    *kind = AccessActionKind::toggle;
    return true;
  }
  return false;
}

HRESULT out_text(const std::wstring& text, BSTR* out) {
  *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// COM objects end through Release, never through a base pointer's destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Object final : public IAccessible {
 public:
  Object(bool client_area, std::uint32_t id) : client_area_(client_area), id_(id) {
    if (FAILED(::CoCreateFreeThreadedMarshaler(static_cast<IUnknown*>(this), &marshaler_)))
      marshaler_ = nullptr;  // then COM's standard marshaling serves
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMarshal && marshaler_) return marshaler_->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: screen readers use the vtable; no type library is offered for scripting.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    const std::int32_t self = index(view);
    const AccessNode* n = view.node(self);
    if (!n) return CO_E_OBJNOTCONNECTED;
    if (self == 0) {
      return ::CreateStdAccessibleObject(view.window, OBJID_WINDOW, IID_IDispatch,
                                         reinterpret_cast<void**>(out));
    }
    if (!view.node(n->parent)) return S_FALSE;
    *out = new_msaa_object(view, n->parent);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override {
    if (!out) return E_POINTER;
    *out = 0;
    const View view = current_view();
    const AccessNode* n = view.node(index(view));
    if (!n) return CO_E_OBJNOTCONNECTED;
    *out = static_cast<LONG>(n->children.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    if (target == index(view)) return E_INVALIDARG;
    *out = new_msaa_object(view, target);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    return out_text(display_name(view, target), out);
  }

  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    const AccessNode& n = *view.node(target);
    if (n.role != AccessRole::text_field && n.value.empty()) return S_FALSE;
    return out_text(widen(n.value), out);
  }

  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    const AccessNode& n = *view.node(target);
    if (n.description.empty()) return S_FALSE;
    return out_text(widen(n.description), out);
  }

  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    out->vt = VT_I4;
    out->lVal = msaa_role(view.node(target)->role, target == 0);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    out->vt = VT_I4;
    out->lVal = msaa_state(*view.node(target), target == view.snapshot->tree.focus);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override {
    return no_text(child, out);
  }

  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return no_text(child, out);
  }

  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    const View view = current_view();
    const std::int32_t self = index(view);
    if (self < 0) return CO_E_OBJNOTCONNECTED;
    const std::int32_t focus = view.snapshot->tree.focus;
    if (focus == self) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
      return S_OK;
    }
    if (focus < 0 || !view.within(focus, self)) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = new_msaa_object(view, focus);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    return S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    const AccessNode& n = *view.node(target);
    AccessActionKind kind{};
    if (!default_action(n, &kind)) return S_FALSE;
    // Named as the program's own labels are, in Swedish.
    if (n.states & ACCESS_EXPANDABLE)
      return out_text(widen((n.states & ACCESS_EXPANDED) ? TR("Stäng") : TR("Öppna")), out);
    if (n.states & ACCESS_CHECKABLE || kind == AccessActionKind::toggle)
      return out_text(widen((n.states & ACCESS_CHECKED) ? TR("Avmarkera") : TR("Markera")), out);
    return out_text(widen(TR("Tryck")), out);
  }

  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    const AccessNode& n = *view.node(target);
    if (flags != SELFLAG_TAKEFOCUS || !(n.states & ACCESS_FOCUSABLE)) return DISP_E_MEMBERNOTFOUND;
    return post_request(n.id, AccessActionKind::focus) ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    const AccessNode& n = *view.node(target);
    *left = std::lround(n.x);
    *top = std::lround(n.y);
    *width = std::lround(n.width);
    *height = std::lround(n.height);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    const View view = current_view();
    std::int32_t from = -1;
    if (const HRESULT result = resolve(view, start, &from); FAILED(result)) return result;
    const AccessNode& n = *view.node(from);
    std::int32_t target = -1;
    switch (direction) {
      case NAVDIR_FIRSTCHILD:
      case NAVDIR_LASTCHILD:
        if (from != index(view)) return E_INVALIDARG;
        if (!n.children.empty())
          target = direction == NAVDIR_FIRSTCHILD ? n.children.front() : n.children.back();
        break;
      case NAVDIR_NEXT:
      case NAVDIR_DOWN:
      case NAVDIR_RIGHT:
      case NAVDIR_PREVIOUS:
      case NAVDIR_UP:
      case NAVDIR_LEFT: {
        const AccessNode* parent = from == 0 ? nullptr : view.node(n.parent);
        if (!parent) break;
        const bool forward =
            direction == NAVDIR_NEXT || direction == NAVDIR_DOWN || direction == NAVDIR_RIGHT;
        const auto& siblings = parent->children;
        for (std::size_t k = 0; k < siblings.size(); ++k) {
          if (siblings[k] != from) continue;
          if (forward && k + 1 < siblings.size()) target = siblings[k + 1];
          if (!forward && k > 0) target = siblings[k - 1];
          break;
        }
        break;
      }
      default:
        return E_INVALIDARG;
    }
    if (!view.node(target)) return S_FALSE;
    out->vt = VT_DISPATCH;
    out->pdispVal = new_msaa_object(view, target);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override {
    if (!out) return E_POINTER;
    ::VariantInit(out);
    const View view = current_view();
    const std::int32_t self = index(view);
    if (self < 0) return CO_E_OBJNOTCONNECTED;
    const std::int32_t found = view.hit(self, x, y);
    if (found < 0) return S_FALSE;
    if (found == self) {
      out->vt = VT_I4;
      out->lVal = CHILDID_SELF;
    } else {
      out->vt = VT_DISPATCH;
      out->pdispVal = new_msaa_object(view, found);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    const AccessNode& n = *view.node(target);
    AccessActionKind kind{};
    if (!default_action(n, &kind)) return DISP_E_MEMBERNOTFOUND;
    if (n.states & ACCESS_DISABLED) return E_FAIL;
    return post_request(n.id, kind) ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~Object() {
    if (marshaler_) marshaler_->Release();
  }

  std::int32_t index(const View& view) const {
    if (!view) return -1;
    return client_area_ ? 0 : view.index_of(id_);
  }

  /// The node a call's child argument names: this object, one of its children by position, or
  /// a node below it by the child id events carry.
  HRESULT resolve(const View& view, const VARIANT& child, std::int32_t* target) const {
    const std::int32_t self = index(view);
    if (self < 0) return CO_E_OBJNOTCONNECTED;
    if (child.vt == VT_EMPTY) {
      *target = self;
      return S_OK;
    }
    if (child.vt != VT_I4) return E_INVALIDARG;
    const LONG value = child.lVal;
    const AccessNode& n = *view.node(self);
    if (value == CHILDID_SELF) {
      *target = self;
    } else if (value > 0) {
      if (static_cast<std::size_t>(value) > n.children.size()) return E_INVALIDARG;
      *target = n.children[static_cast<std::size_t>(value) - 1];
    } else {
      *target = index_of_msaa_child_id(view, value);
      if (*target < 0 || !view.within(*target, self)) return E_INVALIDARG;
    }
    return view.node(*target) ? S_OK : E_INVALIDARG;
  }

  HRESULT no_text(const VARIANT& child, BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    const View view = current_view();
    std::int32_t target = -1;
    if (const HRESULT result = resolve(view, child, &target); FAILED(result)) return result;
    return S_FALSE;
  }

  std::atomic<ULONG> refs_{1};
  IUnknown* marshaler_ = nullptr;
  const bool client_area_;
  const std::uint32_t id_;
};
#pragma GCC diagnostic pop

}  // namespace

IAccessible* new_msaa_object(const View& view, std::int32_t index) {
  const AccessNode* n = view.node(index);
  return new Object(index == 0, n ? n->id : 0);
}

}  // namespace kvarnlo::access
