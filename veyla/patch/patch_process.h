#pragma once
// The kinds of procedure of the patch chain, and how content is loaded.
//
// A procedure type's name is what the logs print ("ResourceNameProcess").
//
// Thread rule: constants and free functions.

#include <string_view>

namespace veyla {

enum class PatchProcess {
    None = 0,
    ResourceNameProcess = 1,  // AssetProcedure: the names of all packages
    ResourceInfoProcess = 2,  // UrlProcedure: the package records
    RegionInfoProcess = 3,    // RegionProcedure: the records of a shop at a position
    LoadNetWorkProcess = 4,   // LoadNetWorkProcedure: downloads
    NearByProcess = 5,        // no procedure
    UnzipoProcess = 6,        // UnzipProcedure: unzip and finish
    LoadMap = 7,              // no procedure
};

std::string_view PatchProcessName(PatchProcess type);

enum class LoadAssetType { Local = 0, NetWork = 1, NearBy = 2 };

// Why the chain stopped before "LoadAssetComplete", for whoever runs it.
enum class PatchHalt {
    None,
    Refused,           // HTTP 403 ("网络拒绝")
    BadRequest,        // resultCode 400
    ServerError,       // resultCode 500
    UnexpectedResult,  // another resultCode
    UnreadableAnswer,  // the answer or "ResourceInfo.txt" could not be read
    DownloadGaveUp,    // a package failed its download four times
};

std::string_view PatchHaltName(PatchHalt halt);

}  // namespace veyla
