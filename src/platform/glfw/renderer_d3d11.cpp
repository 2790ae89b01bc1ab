// Direct3D 11 renderer on a GLFW window without a GL context, drawn with ImGui's DX11 backend.
// Windows offers Direct3D 11 where it offers no usable OpenGL: over Remote Desktop and in
// virtual machines without 3D, the WARP software device stands in for the graphics card.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <backends/imgui_impl_dx11.h>
#include <backends/imgui_impl_glfw.h>
#include <d3d11.h>
#include <dxgi.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "platform/glfw/renderer.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

struct Device {
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGISwapChain* swap_chain = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  int width = 0;  // of the swap chain's buffers
  int height = 0;
  bool backend_started = false;
};

Device d3d;

template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

std::string hex(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

HRESULT make_target() {
  ID3D11Texture2D* buffer = nullptr;
  HRESULT hr =
      d3d.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer));
  if (FAILED(hr)) return hr;
  hr = d3d.device->CreateRenderTargetView(buffer, nullptr, &d3d.target);
  buffer->Release();
  return hr;
}

void drop_device() {
  release(d3d.target);
  release(d3d.swap_chain);
  release(d3d.context);
  release(d3d.device);
}

/// The graphics card's device, or else WARP's; the last failure's code when neither starts.
HRESULT make_device(HWND window) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferCount = 2;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.OutputWindow = window;
  desc.SampleDesc.Count = 1;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                      D3D_FEATURE_LEVEL_10_0};
  HRESULT hr = E_FAIL;
  for (const D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    hr = D3D11CreateDeviceAndSwapChain(nullptr, type, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                                       &desc, &d3d.swap_chain, &d3d.device, nullptr, &d3d.context);
    if (SUCCEEDED(hr)) hr = make_target();
    if (SUCCEEDED(hr)) break;
    drop_device();
  }
  if (FAILED(hr)) return hr;
  // Alt+Enter would switch to exclusive full screen, which this window has no use for.
  IDXGIFactory* factory = nullptr;
  if (SUCCEEDED(
          d3d.swap_chain->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)))) {
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
    factory->Release();
  }
  DXGI_SWAP_CHAIN_DESC made{};
  d3d.swap_chain->GetDesc(&made);
  d3d.width = static_cast<int>(made.BufferDesc.Width);
  d3d.height = static_cast<int>(made.BufferDesc.Height);
  return S_OK;
}

/// A new device after the old one was lost (a driver update, the card reset): the backend's
/// objects are made anew on it at the next frame.
void replace_device(GLFWwindow* window) {
  if (d3d.backend_started) ImGui_ImplDX11_Shutdown();
  drop_device();
  d3d.backend_started = SUCCEEDED(make_device(glfwGetWin32Window(window))) &&
                        ImGui_ImplDX11_Init(d3d.device, d3d.context);
}

}  // namespace

Result<GLFWwindow*> open_drawing_window(int width, int height, const char* title) {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window) {
    const char* why = nullptr;
    glfwGetError(&why);
    return fail(fill(TR("Kvarnlo kan inte öppna sitt fönster ({error})."),
                     {{"error", why ? why : TR("okänt fel")}}));
  }
  if (const HRESULT hr = make_device(glfwGetWin32Window(window)); FAILED(hr)) {
    glfwDestroyWindow(window);
    return fail(
        fill(TR("Kvarnlo kan inte rita sitt fönster: Direct3D 11 gick inte att starta, varken med "
                "grafikkortet eller med Windows programvarurenderare (WARP). En nyare drivrutin "
                "för grafikkortet eller Windows-uppdateringar brukar hjälpa. Felkod {code}."),
             {{"code", hex(hr)}}));
  }
  return window;
}

Result<void> start_renderer(GLFWwindow* window) {
  ImGui_ImplGlfw_InitForOther(window, true);
  d3d.backend_started = ImGui_ImplDX11_Init(d3d.device, d3d.context);
  // The shaders and the font texture are made here rather than at the first frame, so a failure
  // is told instead of showing an empty window.
  if (!d3d.backend_started || !ImGui_ImplDX11_CreateDeviceObjects())
    return fail(
        TR("Kvarnlo kan inte rita sitt fönster: Direct3D 11 startade, men dess shaderkompilator "
           "(d3dcompiler_47.dll) saknas eller fungerar inte."));
  return {};
}

void renderer_new_frame() {
  if (d3d.backend_started) ImGui_ImplDX11_NewFrame();
  ImGui_ImplGlfw_NewFrame();
}

void renderer_present(GLFWwindow* window, ImDrawData* data) {
  if (!d3d.backend_started) {
    replace_device(window);
    return;
  }
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  if (width <= 0 || height <= 0) return;  // minimised
  if (width != d3d.width || height != d3d.height) {
    release(d3d.target);
    if (FAILED(d3d.swap_chain->ResizeBuffers(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                             DXGI_FORMAT_UNKNOWN, 0)) ||
        FAILED(make_target())) {
      replace_device(window);
      return;
    }
    d3d.width = width;
    d3d.height = height;
  }
  const float black[4] = {0, 0, 0, 1};
  d3d.context->OMSetRenderTargets(1, &d3d.target, nullptr);
  d3d.context->ClearRenderTargetView(d3d.target, black);
  ImGui_ImplDX11_RenderDrawData(data);
  const HRESULT hr = d3d.swap_chain->Present(1, 0);
  if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) replace_device(window);
}

void renderer_reload_fonts() {
  // The backend makes its objects, the font texture among them, anew at the next frame.
  if (d3d.backend_started) ImGui_ImplDX11_InvalidateDeviceObjects();
}

void close_drawing_window(GLFWwindow* window) {
  if (d3d.backend_started) ImGui_ImplDX11_Shutdown();
  d3d.backend_started = false;
  if (ImGui::GetIO().BackendPlatformUserData) ImGui_ImplGlfw_Shutdown();
  drop_device();
  glfwDestroyWindow(window);
}

}  // namespace kvarnlo
