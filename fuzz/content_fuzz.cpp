// Content packages from the shop: a bundle's text (materials, meshes,
// templates and their components) loaded and every template built and
// instantiated, and the package manifest ("AssetBundles").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/engine_support.h"
#include "platform/engine/resources.h"
#include "veyla/content/bundle_format.h"
#include "veyla/content/content_bundle.h"
#include "veyla/content/content_manifest.h"

namespace content = veyla::content;

namespace {

// The material libraries of the sample content, as packed.
constexpr const char* kWoods =
    R"({"format":"orvel3d","version":1,"materials":{"oak":{"shader":"Standard","colors":{"_Color":[0.72,0.53,0.32,1]},)"
    R"("floats":{"_Glossiness":0.3}},"walnut":{"shader":"Standard","colors":{"_Color":[0.36,0.24,0.15,1]},)"
    R"("floats":{"_Glossiness":0.4}}},"meshes":{},"templates":{}})";
constexpr const char* kMetal =
    R"({"format":"orvel3d","version":1,"materials":{"black":{"shader":"Standard","colors":{"_Color":[0.08,0.08,0.09,1]}},)"
    R"("steel":{"shader":"Standard","colors":{"_Color":[0.62,0.64,0.67,1]},)"
    R"("floats":{"_Glossiness":0.7,"_Metallic":0.9}}},"meshes":{},"templates":{}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The engine is one instance for the whole process, so it is reset before anything is loaded;
    // objects left by an earlier input would otherwise still be there.
    fuzz_support::QuietEngine();

    if (auto manifest = content::ContentManifest::Parse(text)) (void)manifest;

    // What the parser accepts is written back to JSON text, which runs the writer on the same
    // input; the text is dropped, not compared.
    if (auto desc = content::ParseBundle(text)) (void)content::BundleToJson(*desc).dump();
    // Both libraries are loaded first, under the same names that the dependency list of the
    // input's bundle gives below, so a template in the input can use their materials, such as
    // "oak" or "steel".
    auto woods = content::ContentBundle::LoadFromText(kWoods, "woods%lib.orvel3d");
    auto metal = content::ContentBundle::LoadFromText(kMetal, "metal%lib.orvel3d");
    // Both texts are constants, so a failure here cannot come from the input and stops the run.
    if (!woods || !metal) std::abort();
    if (auto bundle = content::ContentBundle::LoadFromText(text, "fuzz%prefab.orvel3d",
                                                           {"woods%lib.orvel3d", "metal%lib.orvel3d"})) {
        for (const std::string& name : (*bundle)->GetAllAssetNames()) {
            auto asset = (*bundle)->LoadAsset(name);
            // An asset that does not load is passed over and the remaining names are still tried.
            if (asset) (void)engine::Instantiate(*asset);
        }
        (*bundle)->Unload();
    }
    (*woods)->Unload();
    (*metal)->Unload();
    engine::Engine::Get().Reset();
    return 0;
}
