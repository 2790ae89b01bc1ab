// The parts of UI Automation's provider API that mingw-w64's headers lack: the pattern provider
// interfaces, the control type and event ids, and the entry points of UIAutomationCore.dll,
// which has no import library here and is loaded at run time.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers build on it
#include <ole2.h>
#include <uiautomationcore.h>
#include <uiautomationclient.h>
// clang-format on

// uiautomationcoreapi.h names a parameter "new" and so cannot be included from C++: its few
// constants are repeated here.
#ifndef UiaRootObjectId
#define UiaRootObjectId -25
#define UiaAppendRuntimeId 3
#define UIA_E_ELEMENTNOTENABLED 0x80040200
#define UIA_E_ELEMENTNOTAVAILABLE 0x80040201
#define UIA_E_NOTSUPPORTED 0x80040204
#define UIA_E_INVALIDOPERATION 0x80131509
#endif

namespace kvarnlo::uia {

// Control types.
constexpr CONTROLTYPEID BUTTON = 50000;
constexpr CONTROLTYPEID CHECK_BOX = 50002;
constexpr CONTROLTYPEID COMBO_BOX = 50003;
constexpr CONTROLTYPEID EDIT = 50004;
constexpr CONTROLTYPEID LIST_ITEM = 50007;
constexpr CONTROLTYPEID LIST = 50008;
constexpr CONTROLTYPEID STATUS_BAR = 50017;
constexpr CONTROLTYPEID TEXT = 50020;
constexpr CONTROLTYPEID GROUP = 50026;
constexpr CONTROLTYPEID WINDOW = 50032;

// Events.
constexpr EVENTID FOCUS_CHANGED = 20005;
constexpr EVENTID LIVE_REGION_CHANGED = 20024;

// Properties newer than the header.
constexpr PROPERTYID HEADING_LEVEL = 30173;
constexpr int HEADING_LEVEL_1 = 80051;
constexpr int LIVE_SETTING_POLITE = 1;

// The errors, typed as the HRESULTs they are.
constexpr HRESULT ELEMENT_GONE = static_cast<HRESULT>(UIA_E_ELEMENTNOTAVAILABLE);
constexpr HRESULT ELEMENT_DISABLED = static_cast<HRESULT>(UIA_E_ELEMENTNOTENABLED);
constexpr HRESULT NOT_SUPPORTED = static_cast<HRESULT>(UIA_E_NOTSUPPORTED);
constexpr HRESULT INVALID_OPERATION = static_cast<HRESULT>(UIA_E_INVALIDOPERATION);

enum class ToggleState : int { off = 0, on = 1, indeterminate = 2 };
enum class ExpandCollapseState : int { collapsed = 0, expanded = 1, partial = 2, leaf = 3 };
enum class NotificationKind : int {
  item_added,
  item_removed,
  action_completed,
  action_aborted,
  other
};
enum class NotificationProcessing : int {
  important_all,
  important_most_recent,
  all,
  most_recent,
  current_then_most_recent
};

using ReturnRawElementProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseAutomationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
using RaisePropertyChangedEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, PROPERTYID, VARIANT,
                                                   VARIANT);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, NotificationKind,
                                                NotificationProcessing, BSTR, BSTR);
using ClientsAreListening = BOOL(WINAPI*)();

}  // namespace kvarnlo::uia

// Pattern providers, declared as the Windows SDK declares them. COM objects end through Release,
// never through a base pointer's destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
MIDL_INTERFACE("54fcb24b-e18e-47a2-b4d3-eccbe77599a2")
IInvokeProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75,
                0x99, 0xa2)

MIDL_INTERFACE("56d00bd0-c4f4-433c-a836-1a52a57e0892")
IToggleProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ToggleState(kvarnlo::uia::ToggleState * state) = 0;
};
__CRT_UUID_DECL(IToggleProvider, 0x56d00bd0, 0xc4f4, 0x433c, 0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e,
                0x08, 0x92)

MIDL_INTERFACE("c7935180-6fb3-4201-b174-7df73adbf64a")
IValueProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * read_only) = 0;
};
__CRT_UUID_DECL(IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb,
                0xf6, 0x4a)

MIDL_INTERFACE("d847d3a5-cab0-4a98-8c32-ecb45c59ad24")
IExpandCollapseProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
  virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(kvarnlo::uia::ExpandCollapseState *
                                                            state) = 0;
};
__CRT_UUID_DECL(IExpandCollapseProvider, 0xd847d3a5, 0xcab0, 0x4a98, 0x8c, 0x32, 0xec, 0xb4, 0x5c,
                0x59, 0xad, 0x24)
#pragma GCC diagnostic pop
