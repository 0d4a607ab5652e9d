/*
 * Tests FBGraphObject and FBGraphObjectArray, the wrappers that give parsed dictionaries and
 * arrays shared nested values, message-style accessors and helpers for posting. Most tests start
 * from parsedAlbums, wrap it once, then read nested values through objectForKey, objectAtIndex,
 * enumeration or FBSafeCollections. They check that each read returns the same wrapper instance,
 * so a write through a child shows in the parent and in its JSON. Table-driven tests pin down how
 * selector strings are classified and how interfaces are judged inferable. Other tests cover how
 * ids are compared and how the post flag and open graph builders shape the stored entries.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/NSArray.h"
#include "Foundation/NSException.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBSafeCollections.h"

namespace {

// Builds a fresh wrapper on each call so no test sees another's edits. The document has three
// top-level keys (id, owner, data), a dictionary under owner, and a two-entry array under data
// whose first entry nests another dictionary under cover.
std::shared_ptr<FBGraphObject> parsedAlbums() {
    const Value parsed = Value::fromJSON(
        R"({"id":"42","owner":{"name":"Ann"},"data":[{"id":"1","name":"Trip","cover":{"id":"9"}},{"id":"2","name":"Home"}]})");
    return FBGraphObject::graphObjectWrappingDictionary(parsed.dictionary());
}

TEST(GraphObject, WrappingIsIdempotentAndLeavesScalarsAlone) {
    const auto object = parsedAlbums();
    // Wrapping something already wrapped must hand back the same pointer rather than add a second
    // layer, while numbers, strings and nil pass through unchanged.
    EXPECT_EQ(FBGraphObject::graphObjectWrappingObject(Value(object)).object(), object);
    EXPECT_EQ(FBGraphObject::graphObjectWrappingDictionary(object), object);
    EXPECT_EQ(FBGraphObject::graphObjectWrappingObject(7), Value(7));
    EXPECT_EQ(FBGraphObject::graphObjectWrappingObject("text"), Value("text"));
    EXPECT_TRUE(FBGraphObject::graphObjectWrappingObject(Value()).isNil());

    // A plain array comes back as FBGraphObjectArray, and wrapping that result again returns the
    // identical instance.
    const auto list = NSArray::with({1, 2});
    const Value wrappedList = FBGraphObject::graphObjectWrappingObject(Value(list));
    ASSERT_TRUE(wrappedList.objectAs<FBGraphObjectArray>());
    EXPECT_EQ(FBGraphObject::graphObjectWrappingObject(wrappedList).object(), wrappedList.object());

    // A shallow copy: later changes to the source do not show.
    const auto source = NSDictionary::with({{"a", 1}});
    const auto wrapped = FBGraphObject::graphObjectWrappingDictionary(source);
    // The source gains a second key after wrapping, yet the count below stays 1.
    source->setObject(2, "b");
    EXPECT_EQ(wrapped->count(), 1u);
    // Still a dictionary to everyone else: JSON, equality and typed views see the entries.
    EXPECT_EQ(Value(wrapped).toJSON(), R"({"a":1})");
    EXPECT_TRUE(wrapped->isEqual(*NSDictionary::with({{"a", 1}})));
    // The hash equals that of an independently wrapped dictionary with the same entry, matching
    // the isEqual result above.
    EXPECT_EQ(wrapped->hash(), FBGraphObject::graphObjectWrappingDictionary(NSDictionary::with({{"a", 1}}))->hash());
    EXPECT_EQ(Value(wrapped).dictionary(), wrapped);
}

TEST(GraphObject, NestedValuesAreWrappedOnceAndShareChanges) {
    const auto album = parsedAlbums();
    // The owner value already comes out wrapped, and the second read below must give the same
    // instance. That identity is what lets the setObject on the child reach the album.
    const Value owner = album->objectForKey("owner");
    const auto ownerObject = owner.objectAs<FBGraphObject>();
    ASSERT_TRUE(ownerObject);
    EXPECT_EQ(album->objectForKey("owner").object(), ownerObject) << "a second read gives the same object";

    ownerObject->setObject("Bo", "name");
    EXPECT_EQ(album->objectForKey("owner")["name"], Value("Bo"));
    // The edit shows in the parent's serialized JSON, so the cached child is the stored value, not
    // a detached copy.
    EXPECT_NE(Value(album).toJSON().find(R"("owner":{"name":"Bo"})"), std::string::npos);

    // Through arrays as well, at any depth.
    const auto data = album->objectForKey("data").objectAs<FBGraphObjectArray>();
    ASSERT_TRUE(data);
    // Array elements are cached the same way. Repeated reads through this array, and through a
    // fresh read of data from the album, give the same first element.
    const auto first = data->objectAtIndex(0).objectAs<FBGraphObject>();
    ASSERT_TRUE(first);
    EXPECT_EQ(data->objectAtIndex(0).object(), first);
    EXPECT_EQ(album->objectForKey("data").objectAs<FBGraphObjectArray>()->objectAtIndex(0).object(), first);
    const auto cover = first->objectForKey("cover").objectAs<FBGraphObject>();
    ASSERT_TRUE(cover);
    cover->setObject("10", "id");
    // Walks album, then data, then element 0, then cover, then id, and sees the value set three
    // levels down.
    EXPECT_EQ(Value(album)["data"][0]["cover"]["id"], Value("10"));
    EXPECT_EQ(album->count(), 3u) << "replacing a value keeps the entries";
    // Key order follows the parsed document and is unchanged by the nested edits.
    EXPECT_EQ(album->allKeys(), (std::vector<std::string>{"id", "owner", "data"}));
    // Index 2 is past the two-element data array, and objectAtIndex throws rather than answering
    // nil.
    EXPECT_THROW(data->objectAtIndex(2), NSException);
}

TEST(GraphObject, EnumerationSeesWrappedValues) {
    const auto album = parsedAlbums();
    // Iterating the wrapper yields key-value pairs. Any value that is a dictionary or array must
    // already be wrapped here, not only when read through objectForKey.
    for (const auto& [key, value] : *album) {
        if (value.dictionary() || value.array()) {
            EXPECT_TRUE(value.objectAs<FBGraphObject>() || value.objectAs<FBGraphObjectArray>()) << key;
        }
    }
    EXPECT_EQ(album->keyEnumerator(), (std::vector<std::string>{"id", "owner", "data"}));
    const auto data = album->objectForKey("data").objectAs<FBGraphObjectArray>();
    // The reversed list puts the second parsed entry ("Home") at index 0 and the first at index 1.
    const auto backwards = data->reverseObjectEnumerator();
    ASSERT_EQ(backwards.size(), 2u);
    EXPECT_EQ(backwards[0]["name"], Value("Home"));
    EXPECT_TRUE(backwards[1].objectAs<FBGraphObject>());
    for (const Value& item : *data) EXPECT_TRUE(item.objectAs<FBGraphObject>());
}

TEST(GraphObject, SelectorKinds) {
    struct Row {
        const char* selector;
        FBGraphObjectImplType kind;
        const char* setterKey;
    };
    // A setter row needs the "set" prefix, at least one more character and a single trailing
    // colon. Only the first character after "set" is lowercased, so "setURL:" maps to "uRL". A
    // name with no colon is a getter, even "setab", and any other name with colons is Unknown.
    const Row rows[] = {
        {"name", FBGraphObjectImplTypeGetter, ""},
        {"anything", FBGraphObjectImplTypeGetter, ""},
        {"setab", FBGraphObjectImplTypeGetter, ""},
        {"setUrl:", FBGraphObjectImplTypeSetter, "url"},
        {"setTitle:", FBGraphObjectImplTypeSetter, "title"},
        {"setX:", FBGraphObjectImplTypeSetter, "x"},
        {"setURL:", FBGraphObjectImplTypeSetter, "uRL"},
        {"set:", FBGraphObjectImplTypeUnknown, ""},
        {"title:", FBGraphObjectImplTypeUnknown, ""},
        {"setA:b:", FBGraphObjectImplTypeUnknown, ""},
        {"objectForKey:", FBGraphObjectImplTypeUnknown, ""},
    };
    const auto object = FBGraphObject::graphObject();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.selector);
        EXPECT_EQ(FBGraphObject::inferredImplTypeForSelector(r.selector), r.kind);
        EXPECT_EQ(FBGraphObject::keyForSetter(r.selector), r.setterKey);
        // respondsToSelector is expected to be true exactly for the getter and setter rows.
        EXPECT_EQ(object->respondsToSelector(r.selector), r.kind != FBGraphObjectImplTypeUnknown);
    }
}

TEST(GraphObject, MessagesByNameReadAndWriteEntries) {
    const auto object = FBGraphObject::graphObject();
    // Setters answer nil and store under the derived key. For example, "setX:" with 5 stores x =
    // 5, which the getter "x" reads back below.
    EXPECT_TRUE(object->forwardInvocation("setUrl:", "http://127.0.0.1/a").isNil());
    EXPECT_TRUE(object->forwardInvocation("setX:", 5).isNil());
    EXPECT_EQ(object->objectForKey("url"), Value("http://127.0.0.1/a"));
    EXPECT_EQ(object->forwardInvocation("x"), Value(5));
    object->setObject(NSDictionary::with({{"id", "7"}}), "place");
    EXPECT_EQ(object->forwardInvocation("place").object(), object->objectForKey("place").object());
    EXPECT_TRUE(object->forwardInvocation("place").objectAs<FBGraphObject>()) << "getters read wrapped values";
    // Passing nil to a setter removes the key instead of storing a nil value.
    object->forwardInvocation("setX:", Value());
    EXPECT_FALSE(object->containsKey("x")) << "setting nil removes the entry";
    // "set:" yields no key and "move:to:" takes two arguments, so both are Unknown and forwarding
    // them throws.
    EXPECT_THROW(object->forwardInvocation("set:", 1), NSException);
    EXPECT_THROW(object->forwardInvocation("move:to:", 1), NSException);

    // setObjectID writes the plain "id" key, as the read below shows.
    object->setObjectID("99");
    object->setObjectDescription("about");
    EXPECT_EQ(object->objectForKey("id"), Value("99"));
    EXPECT_EQ(object->objectDescription(), Value("about"));
}

TEST(GraphObject, ProvisionedForPost) {
    const auto object = FBGraphObject::graphObject();
    // Clearing the flag on a fresh object leaves it empty instead of storing false. Setting it
    // stores "fbsdk:create_object": true, and clearing it afterwards removes the key.
    object->setProvisionedForPost(false);
    EXPECT_EQ(object->count(), 0u) << "NO on an object that never had it changes nothing";
    EXPECT_FALSE(object->provisionedForPost());
    object->setProvisionedForPost(true);
    EXPECT_TRUE(object->provisionedForPost());
    EXPECT_EQ(Value(object).toJSON(), R"({"fbsdk:create_object":true})");
    object->setProvisionedForPost(false);
    EXPECT_FALSE(object->containsKey("fbsdk:create_object"));
}

TEST(GraphObject, OpenGraphObjectsForPost) {
    // The fourth argument is nil and its key is absent from the JSON. The builder adds the create
    // flag and an empty wrapped "data" dictionary first, then type, title, image and description
    // in that order.
    const auto full = FBGraphObject::openGraphObjectForPostWithType("app:photo", "Title", "http://127.0.0.1/i.jpg",
                                                                    Value(), "Words");
    EXPECT_EQ(Value(full).toJSON(),
              R"({"fbsdk:create_object":true,"data":{},"type":"app:photo","title":"Title",)"
              R"("image":"http://127.0.0.1/i.jpg","description":"Words"})");
    EXPECT_TRUE(full->objectForKey("data").objectAs<FBGraphObject>());
    EXPECT_EQ(Value(FBGraphObject::openGraphObjectForPost()).toJSON(), R"({"fbsdk:create_object":true,"data":{}})");
    // An action built for posting starts with no entries at all, unlike the object builders.
    EXPECT_EQ(FBGraphObject::openGraphActionForPost()->count(), 0u);
}

TEST(GraphObject, IdsCompareAsTextOrIdentity) {
    const auto a = FBGraphObject::graphObject();
    a->setObject("42", "id");
    const auto sameText = NSDictionary::with({{"id", "42"}});
    const auto number = NSDictionary::with({{"id", 42}});
    const auto otherNumber = NSDictionary::with({{"id", 42}});
    const auto noID = NSDictionary::dictionary();
    // Two dictionaries match when both ids are equal strings. Numeric ids never match by value,
    // only when the same dictionary is passed twice. A dictionary with no id matches itself, and
    // nil or non-dictionary values never match.
    EXPECT_TRUE(FBGraphObject::isGraphObjectID(Value(a), Value(sameText)));
    EXPECT_FALSE(FBGraphObject::isGraphObjectID(Value(a), Value(number))) << "\"42\" is not 42";
    EXPECT_FALSE(FBGraphObject::isGraphObjectID(Value(number), Value(otherNumber))) << "numbers never match";
    EXPECT_TRUE(FBGraphObject::isGraphObjectID(Value(number), Value(number))) << "the same object";
    EXPECT_TRUE(FBGraphObject::isGraphObjectID(Value(noID), Value(noID)));
    EXPECT_FALSE(FBGraphObject::isGraphObjectID(Value(), Value()));
    EXPECT_FALSE(FBGraphObject::isGraphObjectID(Value("42"), Value("42")));
}

TEST(GraphObject, InferableInterfaces) {
    // Each protocol gives a name, required selectors, optional selectors and adopted protocols.
    static const FBGraphObjectProtocol accessors{"Album", {"name", "setName:", "count"}, {}, {&FBGraphObjectProtocolDescriptor()}};
    static const FBGraphObjectProtocol unadopted{"Plain", {"name", "setName:"}, {}, {}};
    static const FBGraphObjectProtocol optional{"Opt", {"name"}, {"cover"}, {&FBGraphObjectProtocolDescriptor()}};
    static const FBGraphObjectProtocol action{"Act", {"name", "move:to:"}, {}, {&FBGraphObjectProtocolDescriptor()}};
    static const FBGraphObjectProtocol adoptsAction{"Sub", {"title"}, {}, {&action}};
    static const FBGraphObjectProtocol adoptsAccessors{"Sub2", {"title", "setTitle:"}, {}, {&accessors}};
    static const FBGraphObjectProtocol adoptsRoot{"Root", {"title"}, {}, {&NSObjectProtocolDescriptor()}};
    struct Row {
        const FBGraphObjectProtocol* protocol;
        bool checked, unchecked;
    };
    // The checked form also needs the adoption chain to reach FBGraphObjectProtocol, so "Plain"
    // fails only there. An Unknown selector, even when inherited, or an optional selector fails
    // both forms, as does adopting only the NSObject protocol.
    const Row rows[] = {
        {&FBGraphObjectProtocolDescriptor(), true, true},
        {&accessors, true, true},
        {&unadopted, false, true},
        {&optional, false, false},
        {&action, false, false},
        {&adoptsAction, false, false},
        {&adoptsAccessors, true, true},
        {&adoptsRoot, false, false},
    };
    const auto object = FBGraphObject::graphObject();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.protocol->name);
        EXPECT_EQ(FBGraphObject::isProtocolImplementationInferable(*r.protocol, true), r.checked);
        EXPECT_EQ(FBGraphObject::isProtocolImplementationInferable(*r.protocol, false), r.unchecked);
        // conformsToProtocol agrees with the checked form for every row, and the NSObject protocol
        // conforms separately below.
        EXPECT_EQ(object->conformsToProtocol(*r.protocol), r.checked);
    }
    EXPECT_TRUE(object->conformsToProtocol(NSObjectProtocolDescriptor()));
}

TEST(GraphObject, SafeCollectionsReadThroughTheWrapper) {
    const auto album = parsedAlbums();
    // dictionaryForKey returns the cached wrapper itself, the same pointer a direct objectForKey
    // read gives.
    const auto owner = FBSafeCollections::dictionaryForKey("owner", Value(album));
    ASSERT_TRUE(std::dynamic_pointer_cast<FBGraphObject>(owner));
    EXPECT_EQ(album->objectForKey("owner").object(), owner);
    const auto data = FBSafeCollections::arrayForKey("data", Value(album));
    const auto first = FBSafeCollections::dictionaryAtIndex(0, Value(data));
    EXPECT_EQ(std::dynamic_pointer_cast<FBGraphObjectArray>(data)->objectAtIndex(0).object(), first);
    // Wrongly typed or missing values answer nil.
    EXPECT_FALSE(FBSafeCollections::stringForKey("owner", Value(album)));
    EXPECT_FALSE(FBSafeCollections::dictionaryForKey("id", Value(album)));
    EXPECT_FALSE(FBSafeCollections::numberForKey("id", Value(album)));
    EXPECT_FALSE(FBSafeCollections::dictionaryAtIndex(2, Value(data)));
    EXPECT_FALSE(FBSafeCollections::arrayAtIndex(0, Value(data)));
}

}  // namespace
