#include "app/win32/drop_server_win32.h"

#include <new>
#include <utility>

#include "core/ascii.h"
#include "core/wide_text_win32.h"
#include "ui/win32/drop_intake_win32.h"
#include "ui/win32/file_drop_target_win32.h"

namespace extchanger {
namespace {

// COM that started the server calls at once; a start by hand has no one to wait for.
constexpr UINT kFirstClientWaitMs = 60000;

}  // namespace

CLSID DropTargetClassId() {
  CLSID id = {};
  CLSIDFromString(WideFromUtf8(EXTCHANGER_DROP_TARGET_CLSID).c_str(), &id);
  return id;
}

bool IsDropServerStart(const PathList& arguments) {
  return arguments.size() == 1 && (EqualsIgnoringAsciiCase(arguments[0], "-Embedding") ||
                                   EqualsIgnoringAsciiCase(arguments[0], "/Embedding"));
}

struct DropServer::State {
  bool serving = false;
  bool made = false;  // an object was made for the client
  ULONG objects = 0;
  ULONG locks = 0;
  PathList dropped;
  bool out_of_memory = false;  // while taking the drop's paths

  // Ends the serving once nothing is left to serve: a drop taken, or no object and no lock.
  void EndServingWhenDone() {
    if (serving && (!dropped.empty() || out_of_memory || (objects == 0 && locks == 0))) {
      serving = false;
      PostQuitMessage(0);
    }
  }
};

// The object Explorer drops on: the verb's target, and the Send To entry's drop handler, which
// the shell first gives the entry's file through IPersistFile.
class DropServer::Target final : public FileDropTarget, public IPersistFile {
 public:
  explicit Target(State& state) : state_(state) { ++state_.objects; }
  ~Target() override {
    --state_.objects;
    state_.EndServingWhenDone();
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // One object, one count, whichever of its interfaces is asked.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    return FileDropTarget::QueryInterface(id, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return FileDropTarget::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return FileDropTarget::Release(); }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = DropTargetClassId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  // The file is the Send To entry itself, which says nothing the drop needs.
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR /*file*/, DWORD /*mode*/) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR /*file*/, BOOL /*remember*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR /*file*/) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file) override {
    if (file != nullptr) *file = nullptr;
    return E_NOTIMPL;
  }

 private:
  bool TakingDrops() const override { return state_.serving; }

  // Takes the paths and returns: the run asks its questions once Explorer has its answer, so
  // that Explorer is not held up meanwhile.
  HRESULT TakeDrop(IDataObject* data, bool* taken) override {
    PathList paths;
    try {
      paths = OfferedPaths(data);
    } catch (const std::bad_alloc&) {
      // No exception may cross COM's frames back to Explorer: the program ends as it does when
      // memory runs out, once the serving is over.
      state_.out_of_memory = true;
      state_.EndServingWhenDone();
      return E_OUTOFMEMORY;
    }
    *taken = !paths.empty();
    if (!*taken) return S_OK;
    state_.dropped = std::move(paths);
    state_.EndServingWhenDone();
    return S_OK;
  }

  void* OtherInterface(REFIID id) override {
    if (IsEqualIID(id, IID_IPersistFile) || IsEqualIID(id, IID_IPersist)) {
      return static_cast<IPersistFile*>(this);
    }
    return nullptr;
  }

  State& state_;
};

// The class object COM hands the client.
class DropServer::ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(State& state) : state_(state) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (!state_.serving) return CO_E_SERVER_STOPPING;
    auto* target = new Target(state_);
    state_.made = true;
    const HRESULT result = target->QueryInterface(id, object);
    target->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++state_.locks;
    } else if (state_.locks > 0) {
      --state_.locks;
      state_.EndServingWhenDone();
    }
    return S_OK;
  }

 private:
  State& state_;
};

DropServer::DropServer()
    : com_initialized_(SUCCEEDED(OleInitialize(nullptr))), state_(std::make_unique<State>()) {}

DropServer::~DropServer() {
  // What COM still holds goes here, while the state and the class object are there.
  if (com_initialized_) OleUninitialize();
}

PathList DropServer::TakeOneDrop() {
  if (!com_initialized_) return {};
  factory_ = std::make_unique<ClassFactory>(*state_);
  const CLSID id = DropTargetClassId();
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(id, factory_.get(), CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE,
                                   &cookie))) {
    return {};
  }
  state_->serving = true;
  const UINT_PTR first_client_timer = SetTimer(nullptr, 0, kFirstClientWaitMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr &&
        message.wParam == first_client_timer) {
      KillTimer(nullptr, first_client_timer);
      if (!state_->made) break;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  state_->serving = false;
  KillTimer(nullptr, first_client_timer);
  CoRevokeClassObject(cookie);
  if (state_->out_of_memory) throw std::bad_alloc();
  return std::move(state_->dropped);
}

}  // namespace extchanger
