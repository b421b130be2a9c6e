/*
 * Keeps the records of offered and installed packages and loads templates from installed content.
 * The records, the name list and the content path are guarded by m_mutex, and their getters return
 * copies. The template cache and the list of opened bundles are used without that lock, on the
 * main thread that GetResource asserts. A package can be loaded once its name is in the name list;
 * GetResource then tries its bundles and after that the built-in prefabs.
 */
#include "veyla/patch/data_manage.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/files/atomic_write.h"
#include "platform/files/file_names.h"
#include "veyla/content/content_bundle.h"
#include "veyla/content/content_manifest.h"
#include "veyla/shop/shop_records.h"

namespace veyla {

// Cuts at the first dot, so "shoes.v2.zip" gives "shoes"; without a dot, find returns npos and the
// whole name is kept.
std::string ResourceNameOf(const std::string& packageName) { return packageName.substr(0, packageName.find('.')); }

std::string ToLower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void DataManage::AddResourceInfo(const ResourceInfo& record) {
    std::lock_guard lock(m_mutex);
    // emplace does not overwrite: the first record for a name stays and later ones are ignored.
    m_resInfoDic.emplace(record.name, record);
}

void DataManage::AddFileResourceInfo(const ResourceInfo& record) {
    std::lock_guard lock(m_mutex);
    for (ResourceInfo& installed : m_fileResInfoList) {
        if (installed.name == record.name) {
            // One record is kept per name. A different signature replaces the whole record; an
            // equal one leaves it as it is, even if other fields differ.
            if (installed.signature != record.signature) installed = record;
            return;
        }
    }
    m_fileResInfoList.push_back(record);
}

void DataManage::AddFileResourceInfo(const std::string& packageName) {
    // No lock is held here, because each of the calls below takes m_mutex itself. Another thread
    // can therefore see the installed record shortly before the name. A package without a record
    // adds nothing.
    std::optional<ResourceInfo> record = FindResourceInfo(packageName);
    if (!record) return;
    AddFileResourceInfo(*record);
    AddResourceListInfo(ResourceNameOf(packageName));
}

void DataManage::AddResourceListInfo(const std::string& name) {
    std::lock_guard lock(m_mutex);
    if (std::find(m_ressourceNameList.begin(), m_ressourceNameList.end(), name) == m_ressourceNameList.end()) {
        m_ressourceNameList.push_back(name);
    }
}

std::optional<ResourceInfo> DataManage::FindResourceInfo(const std::string& packageName) const {
    std::lock_guard lock(m_mutex);
    auto it = m_resInfoDic.find(packageName);
    if (it == m_resInfoDic.end()) return std::nullopt;
    return it->second;
}

bool DataManage::HasResourceName(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_ressourceNameList.begin(), m_ressourceNameList.end(), name) != m_ressourceNameList.end();
}

std::vector<std::string> DataManage::RessourceNameList() const {
    std::lock_guard lock(m_mutex);
    return m_ressourceNameList;
}

std::map<std::string, ResourceInfo> DataManage::ResInfoDic() const {
    std::lock_guard lock(m_mutex);
    return m_resInfoDic;
}

std::vector<ResourceInfo> DataManage::FileResInfoList() const {
    std::lock_guard lock(m_mutex);
    return m_fileResInfoList;
}

std::string DataManage::ResZipPath() const {
    std::lock_guard lock(m_mutex);
    return m_resZipPath;
}

void DataManage::SetResZipPath(std::string path) {
    std::lock_guard lock(m_mutex);
    m_resZipPath = std::move(path);
}

platform::files::Status DataManage::SaveResInfoTxt(const std::string& path, bool indent) const {
    Baseclass<std::vector<ResourceInfo>> envelope;
    envelope.resultCode = 200;
    envelope.resultDesc = "success";
    // Copies the list under the lock, so the file is written without holding it.
    envelope.data = FileResInfoList();
    std::string line = json::Json(envelope).dump(indent ? 4 : -1) + "\n";
    return platform::files::WriteFileAtomic(path, line);
}

engine::TemplatePtr DataManage::GetResource(const std::string& name) {
    ENGINE_ASSERT_MAIN_THREAD();
    const std::string key = ToLower(name);
    // A name that is not installed gives null before any file is touched, even if a built-in
    // prefab has that name.
    if (!HasResourceName(key)) return nullptr;
    // LoadBundles stores its template under the bundle name up to '%'. The second lookup finds it
    // when that equals the key; otherwise the built-in prefab is used.
    if (m_resourceDic.find(key) == m_resourceDic.end()) LoadBundles(name);
    if (m_resourceDic.find(key) == m_resourceDic.end()) {
        // Whatever Load returns is cached, so the search runs once per key. The path uses the name
        // as given, while the cache key is in lower case.
        m_resourceDic[key] = engine::Resources::Load("Prefabs/" + name);
    }
    return m_resourceDic[key];
}

void DataManage::LoadBundles(const std::string& name) {
    const std::string zipPath = ResZipPath();
    // Without a content path there is nothing to open, and GetResource goes on to the built-in
    // prefab.
    if (zipPath.empty()) return;
    // The name is an installed content name (checked by the caller), which
    // comes from a confined package name; confining it again costs nothing.
    auto folder = platform::files::ConfineName(zipPath, ToLower(name + ".zip"));
    if (!folder) {
        engine::Debug::LogError("content " + name + ": " + folder.error());
        return;
    }
    auto manifest = content::ContentManifest::LoadFromFile(*folder / content::kManifestBundleName);
    if (!manifest) {
        engine::Debug::LogError("content " + name + ": " + manifest.error());
        return;
    }
    std::string bundleName = ToLower(name);
    if (bundleName.find(content::kPrefabBundleSuffix) == std::string::npos) bundleName += content::kPrefabBundleSuffix;
    auto inList = [this](const std::string& file) {
        return std::find(m_urlList.begin(), m_urlList.end(), file) != m_urlList.end();
    };
    // Names stay in m_urlList after their bundles are unloaded, so a bundle opened by an earlier
    // call is not opened again.
    if (inList(bundleName)) return;
    auto dependencies = manifest->GetAllDependencies(bundleName);
    if (!dependencies) {
        engine::Debug::LogError("content " + name + ": " + dependencies.error());
        return;
    }

    std::vector<std::shared_ptr<content::ContentBundle>> opened;
    // Opens one bundle and notes it twice: in m_urlList for later calls and in opened for the
    // unloading at the end. The file name is confined to the content folder first. On failure it
    // logs, returns null and notes nothing.
    auto open = [&](const std::string& file) -> std::shared_ptr<content::ContentBundle> {
        auto path = platform::files::ConfineName(*folder, file);
        auto deps = manifest->GetAllDependencies(file);
        if (!path || !deps) {
            engine::Debug::LogError("content " + name + ": bundle " + file + ": " + (!path ? path.error() : deps.error()));
            return nullptr;
        }
        auto bundle = content::ContentBundle::LoadFromFile(*path, file, *deps);
        if (!bundle) {
            engine::Debug::LogError("content " + name + ": " + bundle.error());
            return nullptr;
        }
        m_urlList.push_back(file);
        opened.push_back(*bundle);
        return *bundle;
    };
    // What a dependency needs is opened before the dependency itself, and the wanted bundle comes
    // last. If the bundle needs A and A needs B, the order is B, A, bundle; B is then skipped when
    // the loop reaches it. A dependency that fails to open is logged and the loop goes on.
    for (const std::string& dependency : *dependencies) {
        if (inList(dependency)) continue;
        auto own = manifest->GetAllDependencies(dependency);
        if (own) {
            for (const std::string& d : *own) {
                if (!inList(d)) open(d);
            }
        }
        if (!inList(dependency)) open(dependency);
    }
    std::shared_ptr<content::ContentBundle> bundle = open(bundleName);
    if (bundle) {
        // The asset is named like the bundle up to the first '%'; without one the whole bundle
        // name is used.
        std::string assetName = bundleName.substr(0, bundleName.find('%'));
        auto asset = bundle->LoadAsset(assetName);
        if (asset) {
            m_resourceDic[assetName] = *asset;
        } else {
            engine::Debug::LogError("content " + name + ": " + asset.error());
        }
    }
    // Must follow LoadAsset, which reads from the open bundle. It also runs when the wanted bundle
    // could not be opened, so the dependencies opened by this call are unloaded too.
    for (auto& b : opened) b->Unload();
}

}  // namespace veyla
