// veyla-pack: makes content packages from template descriptions.
//
//   veyla-pack [--out DIR] [--check] DESCRIPTION...
//
// Each description (JSON, see package_writer.h) becomes DIR/<name>.zip, a
// package the shop server can serve and the patch chain installs. For each
// package one line goes to stdout: file name, size in bytes and the
// upper-case SHA-256 of the zip. --check reads and checks the descriptions
// without writing anything. Exit status: 0 when every description packed,
// 1 when one failed (the others are still packed), 2 on bad arguments.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "veyla/content/package_writer.h"

int main(int argc, char** argv) {
    CLI::App app{"veyla-pack: makes content packages (zip) from template descriptions"};
    std::string outDir = ".";
    bool checkOnly = false;
    std::vector<std::string> descriptions;
    app.add_option("--out,-o", outDir, "folder for the packages")->default_str(".");
    app.add_flag("--check", checkOnly, "check the descriptions, write nothing");
    app.add_option("descriptions", descriptions, "template description files (JSON)")->required();
    app.footer(platform::cli::ExitCodesFooter({{0, "every description packed"},
                                               {1, "a description failed (the others are still packed)"},
                                               {2, "bad command line, or the --out folder cannot be made"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);

    std::error_code ec;
    if (!checkOnly) {
        std::filesystem::create_directories(outDir, ec);
        if (ec) {
            std::fprintf(stderr, "veyla-pack: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
            return 2;
        }
    }
    int status = 0;
    for (const std::string& file : descriptions) {
        auto description = veyla::content::ReadPackageDescription(file);
        if (!description) {
            std::fprintf(stderr, "veyla-pack: %s\n", description.error().c_str());
            status = 1;
            continue;
        }
        auto unknown = [&](const std::string& type, const std::string& where) {
            std::fprintf(stderr, "veyla-pack: %s: %s: component type \"%s\" is not known here; packed as it is\n",
                         file.c_str(), where.c_str(), type.c_str());
        };
        if (checkOnly) {
            if (auto ok = veyla::content::CheckPackage(*description, unknown); !ok) {
                std::fprintf(stderr, "veyla-pack: %s\n", ok.error().c_str());
                status = 1;
            }
            continue;
        }
        std::filesystem::path zip = std::filesystem::path(outDir) / veyla::content::PackageFileName(description->name);
        auto packed = veyla::content::WritePackage(*description, zip, unknown);
        if (!packed) {
            std::fprintf(stderr, "veyla-pack: %s\n", packed.error().c_str());
            status = 1;
            continue;
        }
        std::printf("%s %llu %s\n", packed->fileName.c_str(), static_cast<unsigned long long>(packed->size),
                    packed->signature.c_str());
    }
    return status;
}
