#pragma once
// ContentPlanceView and ContentPlanceItem: objects the user places in front
// of the camera, drags around, and that are kept in "content.json".
//
// ContentPlanceView ("UIPrefab/View/ContentPlanceView") is a single
// instance: a second logs "There must be only one ContentStorageManager
// object in a scene." and removes itself; Instance() without one logs "No
// ContentStorageManager instance found. Ensure one exists in the scene.".
// It finds the scene's ARSpace when none is set.
//
// The placement file is the persistent data folder joined with m_Filename:
// {"positions": [{"x": .., "y": .., "z": ..}, ...]}, the local positions of
// the placed objects under the AR space in list order, indented. An empty
// file means no objects. It is written to a temporary file and renamed into
// place, so a crash mid-save leaves the previous placements.
//
// When the view starts it loads the file ("Trying to load file: <path>",
// then "Successfully loaded file!"): a missing file is created empty (logged
// with "\n.json file for content storage not found. Created a new file!"),
// a file that is not valid JSON logs an error and creates nothing. Every
// addition, drag and removal rewrites the file.
//
// ContentPlanceItem (on the template's root, with a collider): registers
// and saves when it starts. A press held on it for m_ClickHoldTime starts
// editing: the item then follows the pointer at the depth it had along the
// camera's view, until the press is released, which saves.
//
// Thread rule: main thread only.

#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "platform/files/result.h"
#include "veyla/ar/ar_space.h"
#include "veyla/navigation/scene_pointer.h"

namespace veyla::content {

class ContentPlanceItem;

struct Savefile {
    std::vector<engine::Vector3> positions;
};

class ContentPlanceView : public engine::Component {
  public:
    static constexpr const char* kTemplate = "UIPrefab/View/ContentPlanceView";

    std::vector<engine::Ref<ContentPlanceItem>> contentList;
    engine::TemplatePtr m_ContentTemplate;
    engine::Ref<ARSpace> m_ARSpace;
    std::string m_Filename = "content.json";
    Savefile m_Savefile;
    std::vector<engine::Vector3> m_Positions;

    static ContentPlanceView* Instance();

    void AddContent();
    void DeleteAllContent();
    void SaveContents();
    void LoadContents();

    std::string FilePath() const;
    // The file's text for `positions`, and back.
    static std::string Serialize(const Savefile& save);
    static platform::files::Result<Savefile> Parse(const std::string& text);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // Registers the panel's template (idempotent): two buttons, "AddContent"
    // and "DeleteAllContent", and a small placeable cube as the content.
    static void RegisterTemplate();

  private:
    friend class ContentPlanceItem;
    engine::GameObject* MakeItem(const engine::Vector3& localPosition);
};

class ContentPlanceItem : public engine::Component {
  public:
    float m_ClickHoldTime = 0.1f;
    float m_timeHold = 0.0f;
    bool m_EditingContent = false;
    engine::Ref<engine::Transform> m_CameraTransform;
    float m_MovePlaneDistance = 0.0f;

    void StoreContent();
    void RemoveContent();

    void Start() override;
    void Update() override;

  private:
    navigation::PressTracker m_press;
};

}  // namespace veyla::content
