/*
 * Generates the built-in meshes from code and hands them out by name. Each shape function fills a
 * Builder with vertices, texture coordinates and triangle indices, then turns it into a mesh.
 * PrimitiveMesh calls the matching function on the first request for a name and answers later
 * requests from its cache.
 */
#include "veyla/content/primitive_meshes.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace veyla::content {
namespace {

using engine::Vector2;
using engine::Vector3;

constexpr float kPi = 3.14159265358979f;

// Collects one mesh. `vertices` and `uv` grow together in Add, so an index means the same corner
// in both; `triangles` holds three such indices per triangle.
struct Builder {
    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<int> triangles;

    // Returns the index of the new vertex, for use in Quad or in `triangles`.
    int Add(Vector3 p, Vector2 t) {
        vertices.push_back(p);
        uv.push_back(t);
        return static_cast<int>(vertices.size()) - 1;
    }
    // Splits the quad along a–c. The corners must follow its outline, and their direction decides
    // which side faces out: lower left, upper left, upper right, lower right faces the viewer.
    void Quad(int a, int b, int c, int d) { triangles.insert(triangles.end(), {a, b, c, a, c, d}); }

    std::shared_ptr<engine::Mesh> Make(const char* name) {
        auto mesh = engine::Mesh::Create();
        mesh->SetName(name);
        mesh->SetVertices(vertices);
        mesh->SetUVs(uv);
        mesh->SetTriangles(triangles);
        return mesh;
    }
};

std::shared_ptr<engine::Mesh> Cube() {
    Builder b;
    // One face per axis direction: its normal n and two in-plane axes u, v.
    const Vector3 faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    // In each row v × u equals n, which makes the winding a, d, e, g face outwards; a new row must
    // keep this. Faces share no corners, so the cube has 24 vertices and each face the full
    // texture.
    for (const auto& f : faces) {
        Vector3 c = f[0] * 0.5f, u = f[1] * 0.5f, v = f[2] * 0.5f;
        int a = b.Add(c - u - v, {0, 0});
        int d = b.Add(c - u + v, {0, 1});
        int e = b.Add(c + u + v, {1, 1});
        int g = b.Add(c + u - v, {1, 0});
        b.Quad(a, d, e, g);
    }
    return b.Make("Cube");
}

std::shared_ptr<engine::Mesh> Sphere() {
    Builder b;
    const int rings = 16, segments = 24;
    // Ring 0 is the bottom pole, since y is −cos(phi). Both loops include their last value:
    // segment 24 repeats the position of segment 0 with a texture coordinate of 1 instead of 0, so
    // the texture closes at the seam.
    for (int r = 0; r <= rings; ++r) {
        float phi = kPi * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            float theta = 2 * kPi * static_cast<float>(s) / segments;
            Vector3 p(std::sin(phi) * std::cos(theta), -std::cos(phi), std::sin(phi) * std::sin(theta));
            b.Add(p * 0.5f, {static_cast<float>(s) / segments, static_cast<float>(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // A ring has segments + 1 = 25 vertices, so c lies directly above a. For r = 1, s = 2
            // the quad is 27, 52, 53, 28.
            int a = r * (segments + 1) + s;
            int c = a + segments + 1;
            b.Quad(a, c, c + 1, a + 1);
        }
    }
    return b.Make("Sphere");
}

std::shared_ptr<engine::Mesh> Cylinder() {
    Builder b;
    const int segments = 24;
    for (int s = 0; s <= segments; ++s) {
        float theta = 2 * kPi * static_cast<float>(s) / segments;
        float x = 0.5f * std::cos(theta), z = 0.5f * std::sin(theta);
        float t = static_cast<float>(s) / segments;
        b.Add({x, -1, z}, {t, 0});
        b.Add({x, 1, z}, {t, 1});
    }
    // The side vertices come in pairs, bottom at 2s and top at 2s + 1. The last quad, s = 23, uses
    // 46, 47, 49, 48, ending on the repeated seam pair.
    for (int s = 0; s < segments; ++s) b.Quad(2 * s, 2 * s + 1, 2 * s + 3, 2 * s + 2);
    for (float y : {-1.0f, 1.0f}) {
        int centre = b.Add({0, y, 0}, {0.5f, 0.5f});
        // Caps have their own rim vertices because their texture coordinates differ from the
        // side's. The side takes indices 0 to 49, so the first cap has its centre at 50 and its
        // rim from 51.
        int first = static_cast<int>(b.vertices.size());
        for (int s = 0; s <= segments; ++s) {
            float theta = 2 * kPi * static_cast<float>(s) / segments;
            float x = std::cos(theta), z = std::sin(theta);
            b.Add({0.5f * x, y, 0.5f * z}, {0.5f + 0.5f * x, 0.5f + 0.5f * z});
        }
        for (int s = 0; s < segments; ++s) {
            b.triangles.insert(b.triangles.end(), {centre, first + s, first + s + 1});
        }
    }
    return b.Make("Cylinder");
}

std::shared_ptr<engine::Mesh> Plane() {
    Builder b;
    const int cells = 10;
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            b.Add({static_cast<float>(x) - 5.0f, 0, static_cast<float>(z) - 5.0f},
                  {static_cast<float>(x) / cells, static_cast<float>(z) / cells});
        }
    }
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            int a = z * (cells + 1) + x;
            // A row has 11 vertices, so the first cell is 0, 11, 12, 1: along +z, then +x, which
            // faces up.
            b.Quad(a, a + cells + 1, a + cells + 2, a + 1);
        }
    }
    return b.Make("Plane");
}

std::shared_ptr<engine::Mesh> Quad() {
    Builder b;
    int a = b.Add({-0.5f, -0.5f, 0}, {0, 0});
    int c = b.Add({-0.5f, 0.5f, 0}, {0, 1});
    int d = b.Add({0.5f, 0.5f, 0}, {1, 1});
    int e = b.Add({0.5f, -0.5f, 0}, {1, 0});
    b.Quad(a, c, d, e);
    return b.Make("Quad");
}

}  // namespace

std::shared_ptr<engine::Mesh> PrimitiveMesh(std::string_view name) {
    // The transparent comparator lets find take the string_view without building a string. Names
    // match exactly, so "Cube" gives null, and unknown names are never stored.
    static std::map<std::string, std::shared_ptr<engine::Mesh>, std::less<>> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    std::shared_ptr<engine::Mesh> mesh;
    if (name == "cube") mesh = Cube();
    else if (name == "sphere") mesh = Sphere();
    else if (name == "cylinder") mesh = Cylinder();
    else if (name == "plane") mesh = Plane();
    else if (name == "quad") mesh = Quad();
    else return nullptr;
    made.emplace(std::string(name), mesh);
    return mesh;
}

}  // namespace veyla::content
