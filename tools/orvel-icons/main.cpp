// orvel-icons: writes the apps' UI icons as PNG files.
//
//   orvel-icons [--out DIR] [--sheet FILE]
//
// --out defaults to assets/sprites of this repository; --sheet also writes
// all icons side by side on a dark ground, to look at them.
//
// The icons are committed; run this after changing icons.cpp and commit
// the PNG files it writes (a test checks that they match).

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <CLI/CLI.hpp>

#include "platform/engine/render/image_codec.h"
#include "tools/orvel-icons/icons.h"

int main(int argc, char** argv) {
    CLI::App app{"orvel-icons: writes the apps' UI icons as PNG files"};
    std::string out = ORVEL_SPRITES_DIR;
    std::string sheet;
    app.add_option("--out", out, "folder to write into (a file per icon, \"UI/pc\" as UI/pc.png)");
    app.add_option("--sheet", sheet, "also write every icon side by side on a dark ground into this PNG");
    CLI11_PARSE(app, argc, argv);
    int written = 0;
    const auto icons = orvel::icons::MakeIcons();
    if (!sheet.empty()) {
        const int cell = 72, w = cell * static_cast<int>(icons.size()), h = cell;
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = 0x33, px[i + 1] = 0x33, px[i + 2] = 0x55, px[i + 3] = 0xFF;
        }
        for (size_t n = 0; n < icons.size(); ++n) {
            const auto& icon = icons[n];
            for (int y = 0; y < icon.height && y + 4 < h; ++y) {
                for (int x = 0; x < icon.width; ++x) {
                    const uint8_t* s = icon.rgba.data() + (static_cast<size_t>(y) * icon.width + x) * 4;
                    uint8_t* d = px.data() + (static_cast<size_t>(y + 4) * w + n * cell + 4 + x) * 4;
                    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + d[c] * (255 - s[3])) / 255);
                }
            }
        }
        const auto png = engine::EncodePng(px, w, h, engine::PixelLayout::RGBA32, /*bottomUp=*/false);
        std::ofstream(sheet, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                     static_cast<std::streamsize>(png.size()));
    }
    for (const auto& icon : icons) {
        const auto png = engine::EncodePng(icon.rgba, icon.width, icon.height, engine::PixelLayout::RGBA32,
                                           /*bottomUp=*/false);
        const std::filesystem::path file = std::filesystem::path(out) / (icon.path + ".png");
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (png.empty() || !f) {
            std::fprintf(stderr, "orvel-icons: cannot write %s\n", file.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("orvel-icons: %d icons in %s\n", written, out.c_str());
    return 0;
}
