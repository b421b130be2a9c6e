/*
 * Turns the patch chain's steps and halt reasons into fixed text: a step gives its enumerator's
 * own spelling, a halt a short phrase. The views point at string literals, so they stay valid for
 * the whole run and a caller may keep them without copying.
 */
#include "veyla/patch/patch_process.h"

namespace veyla {

std::string_view PatchProcessName(PatchProcess type) {
    switch (type) {
        case PatchProcess::None: return "None";
        case PatchProcess::ResourceNameProcess: return "ResourceNameProcess";
        case PatchProcess::ResourceInfoProcess: return "ResourceInfoProcess";
        case PatchProcess::RegionInfoProcess: return "RegionInfoProcess";
        case PatchProcess::LoadNetWorkProcess: return "LoadNetWorkProcess";
        case PatchProcess::NearByProcess: return "NearByProcess";
        case PatchProcess::UnzipoProcess: return "UnzipoProcess";
        case PatchProcess::LoadMap: return "LoadMap";
    }
    // Reached only by a value outside the enumerators, such as a cast from 9, because each case
    // above returns.
    return "None";
}

std::string_view PatchHaltName(PatchHalt halt) {
    switch (halt) {
        case PatchHalt::None: return "none";
        case PatchHalt::Refused: return "refused (HTTP 403)";
        case PatchHalt::BadRequest: return "bad parameters (resultCode 400)";
        case PatchHalt::ServerError: return "server failure (resultCode 500)";
        case PatchHalt::UnexpectedResult: return "unexpected resultCode";
        case PatchHalt::UnreadableAnswer: return "unreadable answer";
        case PatchHalt::DownloadGaveUp: return "a download failed four times";
    }
    return "none";
}

}  // namespace veyla
