/*
 * Thin wrappers over the shell and the Windows Runtime. Each public function opens its own COM
 * apartment through ComApartment and holds every interface in a ComRef that releases it at scope
 * exit. Strings become HSTRINGs through HString, and success comes back as a bool, not an HRESULT.
 * create_shell_link and set_app_user_model_id make and stamp a .lnk file. toasts_available and
 * show_toast reach the toast manager through its activation factory.
 */
#include "windows_shell.h"

#include <windows.h>

#include <inspectable.h>
#include <objbase.h>
#include <propsys.h>
#include <propvarutil.h>
#include <roapi.h>
#include <shobjidl.h>
#include <winstring.h>

// Defines the property keys here rather than relying on an import library for them.
#include <initguid.h>
#include <propkey.h>

#include <vector>

namespace veltrano::win_shell {

namespace {

// The few Windows Runtime interfaces that showing a toast needs, as the ABI lays them out
// (MinGW ships no headers for them). Only the slots up to the last one used are declared.
struct IXmlDocument : IInspectable {};

// The vtable order must match the ABI: the first method declared here takes the slot that follows
// IInspectable's.
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// Only ever passed by pointer, so no methods are needed.
struct IToastNotification : IInspectable {};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    // CreateToastNotifier is never called; it is declared so that CreateToastNotifierWithId lands
    // in the next slot.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id, IToastNotifier** notifier) = 0;
};

struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                              IToastNotification** notification) = 0;
};

const IID IID_XML_DOCUMENT = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
const IID IID_XML_DOCUMENT_IO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
const IID IID_TOAST_MANAGER_STATICS = {0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
const IID IID_TOAST_FACTORY = {0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};

// Runtime classes are activated by these names, passed as HSTRINGs.
const wchar_t XML_DOCUMENT_CLASS[] = L"Windows.Data.Xml.Dom.XmlDocument";
const wchar_t TOAST_MANAGER_CLASS[] = L"Windows.UI.Notifications.ToastNotificationManager";
const wchar_t TOAST_CLASS[] = L"Windows.UI.Notifications.ToastNotification";

// Owns one reference; copying is deleted so no pointer is released twice.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    // Releases any held pointer before handing out the slot, so filling an out-parameter again
    // does not leak.
    T** put()
    {
        reset();
        return &pointer_;
    }
    // For calls such as QueryInterface and CoCreateInstance that take void**.
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset()
    {
        if (pointer_) {
            pointer_->Release();
            pointer_ = nullptr;
        }
    }

private:
    T* pointer_ = nullptr;
};

// COM on this thread for the length of one call. A thread that already joined another
// apartment (RPC_E_CHANGED_MODE) can still make the calls.
class ComApartment {
public:
    // Single-threaded apartment.
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        // SUCCEEDED includes S_FALSE (already initialised in the same mode), which also has to be
        // balanced.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // With RPC_E_CHANGED_MODE nothing was initialised here, so nothing is undone, but the thread's
    // existing apartment still allows the calls.
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

class HString {
public:
    // On failure the handle stays null; an empty text succeeds with a null handle, which the
    // destructor skips.
    explicit HString(const std::wstring& text)
        : created_(SUCCEEDED(WindowsCreateString(text.c_str(), UINT32(text.size()), &handle_)))
    {}
    ~HString()
    {
        if (handle_)
            WindowsDeleteString(handle_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;

    bool created() const { return created_; }
    HSTRING get() const { return handle_; }

private:
    HSTRING handle_ = nullptr;
    bool created_;
};

// Fills manager; false when the name or the factory cannot be had.
bool toast_manager(ComRef<IToastNotificationManagerStatics>& manager)
{
    const HString name(TOAST_MANAGER_CLASS);
    return name.created() &&
           SUCCEEDED(RoGetActivationFactory(name.get(), IID_TOAST_MANAGER_STATICS, manager.put_void()));
}

}  // namespace

std::wstring module_file_name()
{
    // Starts at MAX_PATH; a result equal to the buffer size means the path was cut short.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return std::wstring();
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        // Cut short: try again with more room, up to the longest path there is.
        if (buffer.size() >= 32768)
            return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

bool create_shell_link(const std::wstring& link_path, const std::wstring& target, const std::wstring& working_directory,
                       const std::wstring& icon_file)
{
    const ComApartment apartment;
    if (!apartment.usable())
        return false;
    ComRef<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())))
        return false;
    if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetWorkingDirectory(working_directory.c_str())) ||
        FAILED(link->SetIconLocation(icon_file.c_str(), 0)))
        return false;
    ComRef<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())))
        return false;
    // TRUE makes the saved file the link's current file.
    return SUCCEEDED(file->Save(link_path.c_str(), TRUE));
}

bool set_app_user_model_id(const std::wstring& link_path, const std::wstring& app_id)
{
    const ComApartment apartment;
    if (!apartment.usable())
        return false;
    ComRef<IPropertyStore> store;
    if (FAILED(SHGetPropertyStoreFromParsingName(link_path.c_str(), nullptr, GPS_READWRITE, IID_IPropertyStore,
                                                 store.put_void())))
        return false;
    PROPVARIANT value;
    // A failure here returns before anything needs clearing.
    if (FAILED(InitPropVariantFromString(app_id.c_str(), &value)))
        return false;
    const HRESULT set = store->SetValue(PKEY_AppUserModel_ID, value);
    // Cleared whether or not SetValue worked; Commit runs only after a successful SetValue.
    PropVariantClear(&value);
    return SUCCEEDED(set) && SUCCEEDED(store->Commit());
}

bool toasts_available()
{
    const ComApartment apartment;
    if (!apartment.usable())
        return false;
    ComRef<IToastNotificationManagerStatics> manager;
    // Only checks that the factory can be obtained; it is released on return.
    return toast_manager(manager);
}

bool show_toast(const std::wstring& app_id, const std::wstring& toast_xml)
{
    const ComApartment apartment;
    if (!apartment.usable())
        return false;

    const HString document_class(XML_DOCUMENT_CLASS);
    const HString xml(toast_xml);
    ComRef<IInspectable> document_object;
    ComRef<IXmlDocumentIO> document_io;
    ComRef<IXmlDocument> document;
    // The document is loaded through IXmlDocumentIO, then the same object is queried as
    // IXmlDocument for the factory. Any failure returns false, and the ComRefs release whatever
    // was obtained.
    if (!document_class.created() || !xml.created() ||
        FAILED(RoActivateInstance(document_class.get(), document_object.put())) ||
        FAILED(document_object->QueryInterface(IID_XML_DOCUMENT_IO, document_io.put_void())) ||
        FAILED(document_io->LoadXml(xml.get())) ||
        FAILED(document_object->QueryInterface(IID_XML_DOCUMENT, document.put_void())))
        return false;

    const HString id(app_id);
    ComRef<IToastNotificationManagerStatics> manager;
    ComRef<IToastNotifier> notifier;
    // The notifier is tied to app_id, the id the Start-menu link carries.
    if (!id.created() || !toast_manager(manager) ||
        FAILED(manager->CreateToastNotifierWithId(id.get(), notifier.put())))
        return false;

    const HString toast_class(TOAST_CLASS);
    ComRef<IToastNotificationFactory> factory;
    ComRef<IToastNotification> toast;
    if (!toast_class.created() ||
        FAILED(RoGetActivationFactory(toast_class.get(), IID_TOAST_FACTORY, factory.put_void())) ||
        FAILED(factory->CreateToastNotification(document.get(), toast.put())))
        return false;
    // Reports only whether Show accepted the toast.
    return SUCCEEDED(notifier->Show(toast.get()));
}

}  // namespace veltrano::win_shell
