#pragma once
// Scenes and object templates are JSON documents: a tree of objects with their components and
// authored fields, references to objects of the same document and to assets.
//
//   { "name": "Boot",
//     "objects": [ { "name": "Root", "id": 1, "active": true, "rect": false,
//                    "transform": { "localPosition": [0, 0, 0] },
//                    "components": [ { "type": "GameEntry", "enabled": true, "testUpdate": false,
//                                      "extractor": { "ref": 2 } } ],
//                    "children": [ ... ] } ] }
//
// A template document has the same form with exactly one object in "objects".
//
// Threads: main thread only (debug builds check building); Parse alone may run on any thread.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

// An object template (the asset that instantiation copies).
class ObjectTemplate : public Object {
public:
    ObjectTemplate(std::string name, Json document, std::string file);
    const char* TypeName() const override { return "ObjectTemplate"; }
    const Json& document() const { return m_doc; }
    const std::string& file() const { return m_file; }
    // Parses and checks a template document; throws SceneFormatError.
    static std::unique_ptr<ObjectTemplate> FromText(const std::string& name,
                                                    const std::string& text,
                                                    const std::string& file);

private:
    Json m_doc;
    std::string m_file;
};

using AssetResolver = std::function<Object*(const std::string& path, const std::string& type)>;

class SceneLoader {
public:
    // Objects nest at most this deep in one document; a deeper one is refused whole.
    static constexpr int kMaxDepth = 256;
    // Parses a document; a syntax error names the file, line and column.
    static Json Parse(const std::string& text, const std::string& file);
    // Reads, parses and builds a scene file into `target` (the player's scene builder).
    static void LoadFile(const std::string& path, Scene target);
    // Builds the objects of a parsed document under `parent` (nullptr: scene roots); returns
    // the top-level objects. All fields and references are set before anything wakes.
    static std::vector<GameObject*> Build(const Json& doc, Transform* parent,
                                          const std::string& file);

    // How asset references are resolved (set by the host: built-in resources, bundles). Kept
    // by the running player's context: set it after making the player.
    static void SetAssetResolver(AssetResolver resolver);
    static const AssetResolver& assetResolver();

    // Writes a live object tree as a template document.
    static Json Save(GameObject* root);
};

// Copies a template or a live object; the copy wakes before this returns.
GameObject* Instantiate(const ObjectTemplate* original, Transform* parent = nullptr);
GameObject* Instantiate(GameObject* original, Transform* parent = nullptr);

// Registers the engine's own component types (transforms and the engine's components).
void RegisterEngineComponents();

}  // namespace engine
