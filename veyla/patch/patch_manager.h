#pragma once
// PatchManager: brings the content packages up to date before the main
// page opens, as a chain of procedures run one at a time:
//
//   OnInitialize → ResourceNameProcess (names of the packages)
//                → ResourceInfoProcess (their records: URL, SHA-256, size)
//                → LoadNetWorkProcess  (downloads, when anything differs)
//                → UnzipoProcess       (unzip, "ResourceInfo.txt",
//                                       "LoadAssetComplete")
//
// The loading panel registers on intEvent (download progress: have, need)
// and inUnzip (unzip progress), calls OnInitialize(false) and
// LoadAssetList(""); the event "LoadAssetComplete" (EventManager) tells that
// patching is done. Whoever runs the chain headless reads halt() to learn
// why it stopped early (the chain itself only logs).
//
// Folders: downloads go to the temporary cache folder (S_filestoragepath),
// packages are installed in the persistent data folder (DataManage's
// ResZipPath), one folder per package named like its zip ("chair.zip").
//
// A single-instance scene component. Every frame it calls OnUpdate of the
// current procedure and passes focus changes to it.
//
// Thread rule: main thread only, except the static members, which are safe
// from any thread (the download and unzip workers call them). Ownership: the
// manager owns its procedures and its HTTP client; destroying it stops its
// routines and cancels its requests.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/singleton.h"
#include "platform/files/result.h"
#include "platform/net/http_client.h"
#include "veyla/patch/base_procedure.h"
#include "veyla/patch/patch_event.h"
#include "veyla/patch/patch_process.h"
#include "veyla/patch/resource_records.h"

namespace veyla {

// Bounds on what the server may make the chain fetch and install.
struct PatchLimits {
    // A download may bring at most its record's size; a record without a
    // size at most this.
    int64_t maxDownloadBytes = int64_t{4} << 30;
    // Each package unpacks to at most this many bytes, and to at most
    // maxUnpackRatio bytes per byte of its zip (beyond the first MiB).
    uint64_t maxUnpackedBytes = uint64_t{2} << 30;
    double maxUnpackRatio = 100;
    // The largest answer to a names, records or region request.
    size_t maxAnswerBytes = size_t{8} << 20;
};

// A package the chain did not install, and why.
struct RefusedPackage {
    std::string name;
    std::string reason;
};

class PatchManager : public engine::SingletonComponent<PatchManager> {
public:
    PatchManager();
    ~PatchManager() override;

    LoadAssetType LoadType = LoadAssetType::NetWork;
    float longitude = 0;
    float latitude = 0;
    std::string strCurShop;
    std::string strJsonWeb;
    std::map<PatchProcess, std::unique_ptr<BaseProcedure>> tbProcedureList;
    BaseProcedure* pCurProcedure = nullptr;
    std::vector<std::string> differRes;
    bool IsNearBy = false;
    bool IsNearBySuccess = false;
    std::atomic<int32_t> needUpdateNum{0};
    std::atomic<int32_t> haveUpdateNum{0};
    std::string S_filestoragepath;
    PatchLimits limits;

    static PatchEvent<int32_t, int32_t> intEvent;
    static PatchEvent<int32_t, int32_t> inUnzip;
    static PatchEvent<std::string> OnToast;

    void OnInitialize(bool bNearBy);
    void LoadAssetList(const std::string& shop);
    void LoadRegionAssetList(float longitude, float latitude, const std::string& shop);
    void ChangeProcessType(PatchProcess type);

    // Adds n to haveUpdateNum, logs both counts and invokes intEvent.
    void CalLoadResNum(int32_t n);
    static void OnRecordnUnzipNum(int32_t have, int32_t need);
    static void LoadAssetNameToast(const std::string& text);

    BaseProcedure* GetCurrentProceduer() const { return pCurProcedure; }
    void SetNearByIsSuccess(bool success) { IsNearBySuccess = success; }
    bool GetIsNearBySuccess() const { return IsNearBySuccess; }

    // Registry updates (DataManage), safe from any thread.
    static void AddResourceInfo(const ResourceInfo& record);
    static void AddFileResourceInfo(const ResourceInfo& record);
    static void AddFileResourceInfo(const std::string& packageName);
    static void AddResourceListInfo(const std::string& name);

    // The names of the new records that are neither installed with the same
    // signature nor downloaded and intact, in order.
    std::vector<std::string> CompareSignature(const std::vector<ResourceInfo>& ResourceInfoList,
                                              const std::vector<ResourceInfo>& LastResourceInfoList);
    // Whether the file exists and its upper-case SHA-256 equals `digest`.
    static bool IsCheckFileDone(const std::string& path, const std::string& digest);
    std::vector<std::string> NearbyVerified(const std::vector<std::string>& names);

    // The last line of a UTF-8 text file.
    static platform::files::Result<std::string> ReadOutTxt(const std::string& path);
    // Appends `text` as a line, creating the file.
    static platform::files::Status WriteIntoTxt(const std::string& text, const std::string& path);
    static platform::files::Status SaveResInfoTxt(const std::string& path, bool indent);

    // The HTTP client of the chain's requests.
    platform::net::HttpClient& http();

    // Records a package that is not installed in this run (a record the
    // client will not use, a download beyond its size, a zip it will not
    // unpack, a download given up) and logs it as an error. Main thread.
    void RefusePackage(const std::string& name, const std::string& reason);
    // The packages refused or given up since OnInitialize, in order.
    const std::vector<RefusedPackage>& refusedPackages() const { return m_refused; }

    // Why the chain stopped before finishing (None while it runs or after
    // it finished).
    PatchHalt halt() const { return m_halt; }
    void Halt(PatchHalt reason) { m_halt = reason; }

protected:
    void OnInstance() override;
    void Awake() override;
    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroy() override;

private:
    void DisposeProcedures();
    void RegisterProcedure(std::unique_ptr<BaseProcedure> procedure);

    std::unique_ptr<platform::net::HttpClient> m_http;
    PatchHalt m_halt = PatchHalt::None;
    std::vector<RefusedPackage> m_refused;
};

}  // namespace veyla
