/*
 * Turns JSON documents into live object trees and writes such trees back as JSON. Loading goes
 * from text through Parse to Build, where BuildOne and LoadFields walk the objects recursively and
 * share one LoadContext: the JSON pointer for error messages, the ids seen, the objects created
 * and the fixups still to run. References are completed after the whole tree exists, and the work
 * sits between the player's BeginBuild and EndBuild. Saving numbers the tree first and writes it
 * second, so copying a live object is a Save followed by a Build. Component types have to be in
 * ComponentRegistry beforehand, as both directions look them up by name.
 */
#include "engine/scene/SceneLoader.h"

#include <fstream>
#include <sstream>

#include "engine/core/EngineContext.h"
#include "engine/core/Player.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

namespace {

// The resolver of one player (its context's service).
struct ResolverSlot : EngineContext::Service {
    AssetResolver resolver;
};

// Returns a reference into the current context, so assigning through it replaces the resolver of
// that context.
AssetResolver& resolverSlot() {
    return EngineContext::Current().Get<ResolverSlot>().resolver;
}

std::string LineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

const ComponentType& TypeOf(const std::string& name, LoadContext& ctx) {
    const ComponentType* t = ComponentRegistry::Get().Find(name);
    // The dereference below relies on Fail throwing rather than returning.
    if (!t) ctx.Fail("unknown component type '" + name + "'");
    return *t;
}

// The document's keys drive the loop, so a field the document leaves out keeps the value the
// component was created with. BuildOne reads "type" and "enabled" itself, which is why they are
// skipped here instead of being refused as unknown.
void LoadFields(Component& c, const ComponentType& type, const Json& fields, LoadContext& ctx) {
    if (!fields.is_object()) ctx.Fail("expected an object of fields");
    // Each field's pointer is built from this saved base, so an error names a place such as
    // /objects/0/transform/localPosition. The base is put back at the end for the caller's next
    // message.
    const std::string at = ctx.pointer;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() == "type" || it.key() == "enabled") continue;
        ctx.pointer = at + "/" + it.key();
        const ComponentType::Field* f = type.FindField(it.key());
        if (!f) ctx.Fail("unknown field '" + it.key() + "' of " + type.name);
        f->load(c, it.value(), ctx);
    }
    ctx.pointer = at;
}

// Builds an object completely before its children, so ctx.created lists parents ahead of their
// descendants. Top-level objects have depth 1: depth 256 is accepted and 257 fails.
GameObject* BuildOne(const Json& o, Transform* parent, LoadContext& ctx, const std::string& at,
                     int depth) {
    ctx.pointer = at;
    if (depth > SceneLoader::kMaxDepth)
        ctx.Fail("objects nested deeper than " + std::to_string(SceneLoader::kMaxDepth) +
                 " levels");
    if (!o.is_object()) ctx.Fail("expected an object");
    std::string name = "GameObject";
    if (o.contains("name")) {
        if (!o["name"].is_string()) ctx.Fail("\"name\" must be a string");
        name = o["name"].get<std::string>();
    }
    bool rect = false;
    if (o.contains("rect")) {
        ctx.pointer = at + "/rect";
        if (!o["rect"].is_boolean()) ctx.Fail("\"rect\" must be true or false");
        rect = o["rect"].get<bool>();
    }
    GameObject* go = GameObject::Create(name, rect);
    // Recorded straight after creation, before a later check can throw, so that Build's cleanup
    // also finds an object that failed halfway.
    ctx.created.push_back(go->GetInstanceID());
    if (parent) go->transform()->SetParent(parent, false);
    if (o.contains("id")) {
        ctx.pointer = at + "/id";
        if (!o["id"].is_number_integer()) ctx.Fail("\"id\" must be an integer");
        long long id = o["id"].get<long long>();
        // emplace keeps the first entry and reports false for a repeated id, so two objects can't
        // claim the same reference target.
        if (!ctx.objectsById.emplace(id, go).second)
            ctx.Fail("duplicate object id " + std::to_string(id));
    }
    if (o.contains("active")) {
        ctx.pointer = at + "/active";
        if (!o["active"].is_boolean()) ctx.Fail("\"active\" must be true or false");
        go->SetActive(o["active"].get<bool>());
    }
    if (o.contains("tag")) {
        ctx.pointer = at + "/tag";
        if (!o["tag"].is_string()) ctx.Fail("\"tag\" must be a string");
        go->tag = o["tag"].get<std::string>();
    }
    if (o.contains("layer")) {
        ctx.pointer = at + "/layer";
        if (!o["layer"].is_number_integer()) ctx.Fail("\"layer\" must be an integer");
        go->layer = o["layer"].get<int>();
    }
    if (o.contains("transform")) {
        ctx.pointer = at + "/transform";
        // The transform already exists, so its fields are loaded in place. Its own TypeName picks
        // the field table, which therefore follows the "rect" choice made above.
        LoadFields(*go->transform(), TypeOf(go->transform()->TypeName(), ctx), o["transform"], ctx);
    }
    if (o.contains("components")) {
        const Json& comps = o["components"];
        ctx.pointer = at + "/components";
        if (!comps.is_array()) ctx.Fail("\"components\" must be an array");
        for (std::size_t i = 0; i < comps.size(); ++i) {
            const Json& c = comps[i];
            ctx.pointer = at + "/components/" + std::to_string(i);
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                ctx.Fail("a component needs a \"type\" string");
            const ComponentType& type = TypeOf(c["type"].get<std::string>(), ctx);
            // A type can be registered without a create function; it is then known to the registry
            // but can't be listed under "components".
            if (!type.create) ctx.Fail("component type '" + type.name + "' cannot be created");
            Component* comp = go->AddComponent(type.create());
            if (c.contains("enabled")) {
                // The cast gives null for a component that is no Behaviour, so "enabled" on such a
                // component is an error and not silently ignored.
                auto* b = dynamic_cast<Behaviour*>(comp);
                if (!b || !c["enabled"].is_boolean())
                    ctx.Fail("\"enabled\" needs a behaviour and a bool");
                b->set_enabled(c["enabled"].get<bool>());
            }
            LoadFields(*comp, type, c, ctx);
        }
    }
    if (o.contains("children")) {
        const Json& kids = o["children"];
        ctx.pointer = at + "/children";
        if (!kids.is_array()) ctx.Fail("\"children\" must be an array");
        for (std::size_t i = 0; i < kids.size(); ++i)
            BuildOne(kids[i], go->transform(), ctx, at + "/children/" + std::to_string(i),
                     depth + 1);
    }
    return go;
}

// Gives ids in pre-order from the caller's counter: root 1, its first child 2, that child's own
// child 3, the root's second child 4. The whole tree must be numbered before SaveOne starts,
// because a field may refer to an object that is written later.
void Number(GameObject* go, SaveContext& ctx, long long& next) {
    ctx.idOf[go->GetInstanceID()] = next++;
    for (Transform* c : go->transform()->children()) Number(c->gameObject(), ctx, next);
}

Json SaveOne(GameObject* go, SaveContext& ctx) {
    Json o = Json::object();
    o["name"] = go->name();
    o["id"] = ctx.idOf[go->GetInstanceID()];
    o["active"] = go->activeSelf();
    if (dynamic_cast<RectTransform*>(go->transform())) o["rect"] = true;
    // The default tag and layer 0 are left out, and BuildOne leaves both untouched when their keys
    // are absent.
    if (go->tag != "Untagged") o["tag"] = go->tag;
    if (go->layer) o["layer"] = go->layer;
    // Returns false for a type that is not registered. The component loop then drops that
    // component, since BuildOne would refuse its type name when loading.
    auto saveFields = [&](const Component& c, Json& into) {
        const ComponentType* t = ComponentRegistry::Get().Find(c.TypeName());
        if (!t) return false;
        for (auto* f : t->AllFields()) into[f->name] = f->save(c, ctx);
        return true;
    };
    Json tf = Json::object();
    saveFields(*go->transform(), tf);
    o["transform"] = tf;
    Json comps = Json::array();
    for (auto& c : go->components()) {
        // The transform is written under its own key above, and a component waiting to be
        // destroyed must not come back to life in a copy.
        if (c.get() == go->transform() || c->IsDestroyPending()) continue;
        Json cj = Json::object();
        cj["type"] = c->TypeName();
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) cj["enabled"] = b->enabled();
        if (saveFields(*c, cj)) comps.push_back(cj);
    }
    o["components"] = comps;
    Json kids = Json::array();
    for (Transform* c : go->transform()->children()) kids.push_back(SaveOne(c->gameObject(), ctx));
    if (!kids.empty()) o["children"] = kids;
    return o;
}

}  // namespace

ObjectTemplate::ObjectTemplate(std::string name, Json document, std::string file)
    : Object(std::move(name)), m_doc(std::move(document)), m_file(std::move(file)) {}

// Checks the object count, the nesting depth and the component types, and leaves field names and
// values to Build. The parsed document is kept, so instantiating does not parse the text again.
std::unique_ptr<ObjectTemplate> ObjectTemplate::FromText(const std::string& name,
                                                         const std::string& text,
                                                         const std::string& file) {
    Json doc = SceneLoader::Parse(text, file);
    if (!doc.contains("objects") || !doc["objects"].is_array() || doc["objects"].size() != 1)
        throw SceneFormatError(file + ": /objects: a template holds exactly one object");
    // Check the types now, so that a bad template fails where it is loaded.
    std::function<void(const Json&, const std::string&, int)> check = [&](const Json& o,
                                                                          const std::string& at,
                                                                          int depth) {
        // Counts depth from 1 as BuildOne does, so both accept the same nesting.
        if (depth > SceneLoader::kMaxDepth)
            throw SceneFormatError(file + ": " + at + ": objects nested deeper than " +
                                   std::to_string(SceneLoader::kMaxDepth) + " levels");
        if (o.contains("components") && o["components"].is_array())
            for (std::size_t i = 0; i < o["components"].size(); ++i) {
                const Json& c = o["components"][i];
                std::string type = c.is_object() && c.contains("type") && c["type"].is_string()
                                       ? c["type"].get<std::string>()
                                       : std::string();
                if (!ComponentRegistry::Get().Contains(type))
                    throw SceneFormatError(file + ": " + at + "/components/" + std::to_string(i) +
                                           ": unknown component type '" + type + "'");
            }
        if (o.contains("children") && o["children"].is_array())
            for (std::size_t i = 0; i < o["children"].size(); ++i)
                check(o["children"][i], at + "/children/" + std::to_string(i), depth + 1);
    };
    check(doc["objects"][0], "/objects/0", 1);
    return std::make_unique<ObjectTemplate>(name, std::move(doc), file);
}

Json SceneLoader::Parse(const std::string& text, const std::string& file) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // Drops the library's own prefix from the message; without the marker text the whole
        // message is kept.
        auto cut = what.find("syntax error");
        // The parser's byte position counts from 1, so one is subtracted to get an offset; 0 stays
        // 0 instead of wrapping around.
        throw SceneFormatError(file + ": " + LineAndColumn(text, e.byte ? e.byte - 1 : 0) + ": " +
                               (cut == std::string::npos ? what : what.substr(cut)));
    } catch (const Json::exception& e) {
        // The parser also throws for values it cannot hold (a number out of range).
        throw SceneFormatError(file + ": " + e.what());
    }
}

void SceneLoader::SetAssetResolver(AssetResolver r) {
    resolverSlot() = std::move(r);
}
const AssetResolver& SceneLoader::assetResolver() {
    return resolverSlot();
}

std::vector<GameObject*> SceneLoader::Build(const Json& doc, Transform* parent,
                                            const std::string& file) {
    TESSERA_CHECK_MAIN_THREAD("SceneLoader::Build");
    Player* player = Player::Current();
    if (!player) throw std::logic_error("building objects needs a running player");
    LoadContext ctx;
    ctx.file = file;
    ctx.resolveAsset = resolverSlot();
    // Checked before BeginBuild, so a failure here has no open build to close.
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
        ctx.Fail("a document needs an \"objects\" array");
    // Held as Ref so that they can be tested again after EndBuild. Objects that are gone by then
    // are left out, so the result can be shorter than "objects" or even empty, which both
    // Instantiate functions check for.
    std::vector<Ref<GameObject>> made;
    player->BeginBuild();
    try {
        const Json& objects = doc["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i)
            made.emplace_back(
                BuildOne(objects[i], parent, ctx, "/objects/" + std::to_string(i), 1));
        // Fixups wait until the last object is built because a reference may point forward, as
        // when the object with id 1 refers to id 2 further down.
        for (auto& fix : ctx.fixups) fix();
    } catch (...) {
        // Nothing half-built stays behind: the partial tree goes before anything wakes.
        for (auto it = ctx.created.rbegin(); it != ctx.created.rend(); ++it)
            Object::DestroyImmediate(Object::Find(*it));
        // The failure path must close the build too. By now the objects have been destroyed in
        // reverse order of creation, children before their parents.
        player->EndBuild();
        // Rethrows only to sort by type: a JSON exception becomes a Fail with the current pointer,
        // while other exceptions pass on unchanged.
        try {
            throw;
        } catch (const Json::exception& e) {
            // A value of the wrong JSON type read directly: same report as every other error.
            ctx.Fail(e.what());
        }
    }
    player->EndBuild();
    std::vector<GameObject*> out;
    for (auto& r : made)
        if (r) out.push_back(r.get());
    return out;
}

void SceneLoader::LoadFile(const std::string& path, Scene target) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneFormatError(path + ": cannot open the scene file");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    Json doc = Parse(text, path);
    // The name is set before Build, so code that runs while the objects are built already sees it.
    if (doc.is_object() && doc.contains("name") && doc["name"].is_string())
        if (auto* s = Player::Current()->FindScene(target.handle()))
            s->name = doc["name"].get<std::string>();
    Build(doc, nullptr, path);
}

Json SceneLoader::Save(GameObject* root) {
    SaveContext ctx;
    long long next = 1;
    Number(root, ctx, next);
    Json doc = Json::object();
    doc["objects"] = Json::array({SaveOne(root, ctx)});
    return doc;
}

GameObject* Instantiate(const ObjectTemplate* original, Transform* parent) {
    if (!original) throw std::invalid_argument("The Object you want to instantiate is null.");
    auto made = SceneLoader::Build(original->document(), parent, original->file());
    if (made.empty()) return nullptr;
    // Appended after Build, so the copy still has its plain name while it wakes. The name comes
    // from the object in the document, not from the template itself.
    made[0]->set_name(made[0]->name() + "(Clone)");
    return made[0];
}

// The copy travels through JSON, so it carries what SaveOne writes: registered component types and
// their registered fields. Other member state starts as it does in a newly created component.
GameObject* Instantiate(GameObject* original, Transform* parent) {
    if (!original) throw std::invalid_argument("The Object you want to instantiate is null.");
    Json doc = SceneLoader::Save(original);
    auto made = SceneLoader::Build(doc, parent, "copy of " + original->name());
    if (made.empty()) return nullptr;
    made[0]->set_name(original->name() + "(Clone)");
    return made[0];
}

// Must run before the first Build or Save, because both look up an object's transform type by
// name. Values are read and written through the listed getters and setters, not by touching
// members directly.
void RegisterEngineComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<Transform>("Transform")
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale);
    r.Register<RectTransform>("RectTransform", "Transform")
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::SetAnchorMax)
        .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::SetSizeDelta)
        .Property("pivot", &RectTransform::pivot, &RectTransform::SetPivot);
}

}  // namespace engine
