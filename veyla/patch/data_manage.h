#pragma once
// DataManage: the process-wide registry of content packages, filled by the
// patch chain, and the loader of content from the installed packages.
//
//   RessourceNameList  installed content names: package names up to their
//                      first ".", without duplicates
//   ResInfoDic         the server's records of this run by package name; the
//                      first record of a name stays for the process
//   FileResInfoList    installed packages, written to "ResourceInfo.txt"
//   ResourceDic        loaded content templates by lower-case name
//   urlList            bundle files already loaded
//   ResZipPath         the install folder (the app's persistent data folder)
//
// GetResource(name) returns the content template of an installed package:
// none when the package is not installed (even when a built-in template of
// that name exists); otherwise the template loaded from the package's
// bundles, or failing that the built-in template "Prefabs/" + name; the
// answer (possibly none) is kept for the name.
//
// Loading a package's bundles: the package folder is ResZipPath + "/" +
// lower(name + ".zip"); its manifest bundle "AssetBundles" names the bundle
// "<lower name>%prefab.orvel3d" and its dependencies, which are loaded first
// (each once per process, recorded in urlList); the template named as the
// bundle up to "%" is stored in ResourceDic. Bundle files are released at the
// end of the call; the loaded templates stay. Failures are logged.
//
// Thread rule: the registry updates (AddResourceInfo, AddFileResourceInfo,
// AddResourceListInfo, FindResourceInfo, the snapshots, SaveResInfoTxt and
// the ResZipPath accessors) are safe from any thread: the download and
// unzip workers call them. GetResource and the loaded-content tables are
// main thread only. Lifetime: created on first use, reset by engine::Statics.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/resources.h"
#include "platform/engine/singleton.h"
#include "platform/files/result.h"
#include "veyla/patch/resource_records.h"

namespace veyla {

class DataManage : public engine::Singleton<DataManage> {
public:
    static DataManage& Instance() { return engine::Singleton<DataManage>::Instance(); }

    // Content loading (main thread).
    engine::TemplatePtr GetResource(const std::string& name);

    // Registry updates (any thread).
    void AddResourceInfo(const ResourceInfo& record);
    void AddFileResourceInfo(const ResourceInfo& record);
    // Records the package as installed when this run has its record.
    void AddFileResourceInfo(const std::string& packageName);
    void AddResourceListInfo(const std::string& name);
    std::optional<ResourceInfo> FindResourceInfo(const std::string& packageName) const;
    bool HasResourceName(const std::string& name) const;

    std::vector<std::string> RessourceNameList() const;
    std::map<std::string, ResourceInfo> ResInfoDic() const;
    std::vector<ResourceInfo> FileResInfoList() const;

    std::string ResZipPath() const;
    void SetResZipPath(std::string path);

    // Replaces `path` with one line: the compact (or indented) JSON of the
    // envelope {resultCode 200, resultDesc "success", data FileResInfoList},
    // written to a temporary file and renamed into place.
    platform::files::Status SaveResInfoTxt(const std::string& path, bool indent) const;

    // Main thread.
    const std::map<std::string, engine::TemplatePtr>& ResourceDic() const { return m_resourceDic; }
    const std::vector<std::string>& urlList() const { return m_urlList; }

private:
    friend class engine::Singleton<DataManage>;
    DataManage() = default;

    void LoadBundles(const std::string& name);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_ressourceNameList;              // guarded by m_mutex
    std::map<std::string, ResourceInfo> m_resInfoDic;          // guarded by m_mutex
    std::vector<ResourceInfo> m_fileResInfoList;               // guarded by m_mutex
    std::string m_resZipPath;                                  // guarded by m_mutex

    std::map<std::string, engine::TemplatePtr> m_resourceDic;  // main thread
    std::vector<std::string> m_urlList;                        // main thread
};

// The resource name of a package: its name up to the first "." ("chair"
// for "chair.zip").
std::string ResourceNameOf(const std::string& packageName);
std::string ToLower(std::string text);

}  // namespace veyla
