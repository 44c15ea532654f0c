/*
 * Drives the scene file reader, writer and path rules, partly on text in memory and partly on real
 * files in a temporary folder. The helpers in the unnamed namespace build scene text by hand or a
 * small state in code; the tests feed these to the reader or writer and compare the results as
 * strings, so order and spelling count. Several tests go round in a circle: state to text, text to
 * state, and back to text with the same bytes. The tests at the end leave the disk out and check
 * how object lists turn into a state's sources and records and back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarnwick/base/sys.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/presets/preset_records.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/composition/scene_files/scene_objects_state.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return from_fs_path(p); }

// Binary mode keeps "\n" as one byte on Windows too, which the byte comparisons need. The stream
// is a temporary, closed when the statement ends, so the file is complete on return. Writing to a
// name already there replaces its contents.
void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Takes the bytes as they are, with no newline translation, so two results are equal only when the
// files are.
std::string read_text(const fs::path& p) {
    const std::vector<uint8_t> bytes = tw_test::read_all(p);
    return std::string(bytes.begin(), bytes.end());
}

// A scene file text: the header comment, the version line, then records
// given as (name, "key = value" lines).
std::string scene_text(const std::vector<std::pair<std::string, std::vector<std::string>>>& records,
                       const std::string& version = "1") {
    // The version line stands ahead of the first record. A record ("scene", {"exposure = 1"})
    // becomes an empty line, "name = scene" and "f.exposure = 1"; callers therefore leave the "f."
    // prefix out.
    std::string t = "# Tarnwick scene.\n# written by hand\n# Tarnwick scene presets.\nversion = " + version + "\n";
    for (const auto& [name, lines] : records) {
        t += "\nname = " + name + "\n";
        for (const std::string& l : lines) t += "f." + l + "\n";
    }
    return t;
}

// Two objects of source 0 ("first" and "second") and one of source 1.
std::vector<std::string> object_lines(const std::vector<std::string>& sources) {
    // A source is given as its key and value without the index: "rel = a.stl" at place 0 becomes
    // "src.0.rel = a.stl". The count comes from the list, so the announced number and the lines
    // agree.
    std::vector<std::string> l = {"src.count = " + std::to_string(sources.size())};
    for (size_t i = 0; i < sources.size(); ++i) l.push_back("src." + std::to_string(i) + "." + sources[i]);
    // Object 0 gets no name on purpose of the missing-model cases: a missing source 0 must then be
    // reported as "second", the first of its objects that has a name. With a single source,
    // "third" falls back to source 0 so that its index stays in range.
    l.push_back("obj.count = 3");
    l.insert(l.end(), {"obj.0.src = 0", "obj.0.parent = -1", "obj.1.src = 0", "obj.1.name = second",
                       "obj.2.src = " + std::string(sources.size() > 1 ? "1" : "0"), "obj.2.name = third"});
    return l;
}

// Objects 0 and 2 share source 0, so a missing first model has two candidate names and the lower
// object has to win. The offset, the parent, the hidden flag and the exposure are set so that a
// round trip which drops one of them shows a difference.
SceneState two_model_state(const fs::path& a, const fs::path& b) {
    SceneState s;
    s.sources = {{narrow(wide(a)), 10, 20}, {narrow(wide(b)), 30, 40}};
    s.objects.resize(3);
    s.objects[0].src = 0;
    s.objects[0].name = "robot";
    s.objects[1].src = 1;
    s.objects[1].name = "crate";
    s.objects[1].translation[0] = 2.5f;
    s.objects[2].src = 0;
    s.objects[2].name = "robot 2";
    s.objects[2].parent = 0;
    s.objects[2].hidden = true;
    s.exposure_ev = 1.5f;
    return s;
}

// Keeps the order of the sources, since objects refer to them by index and a swapped list would be
// a different scene.
std::vector<std::string> source_paths(const SceneFileLoad& load) {
    std::vector<std::string> out;
    for (const SceneSourceEntry& s : load.state.sources) out.push_back(s.path);
    return out;
}

// Turns the lines into plain strings that the test library can compare and print; the order of the
// lines stays part of the comparison.
std::vector<std::string> flat(const SceneLines& lines) {
    std::vector<std::string> out;
    for (const SceneLine& l : lines) out.push_back(l.key + " = " + l.value);
    return out;
}

}  // namespace

// Goes through open_scene_file, so relative references are resolved against the folder of the
// scene file itself and the models are looked up on disk.
TEST(SceneFileRead, FixtureTableGivesTheStateErrorsAndMissingModels) {
    tw_test::TempDir dir;
    write_text(dir / "a.stl", "solid a\nendsolid a\n");
    write_text(dir / "models" / "b.stl", "solid b\nendsolid b\n");
    // weakly_canonical also accepts a path whose last part does not exist, which gone.stl needs.
    // It resolves ".." and links in the existing part, so the expected strings have the form the
    // loader is held to.
    const std::string a = narrow(wide(fs::weakly_canonical(dir / "a.stl")));
    const std::string b = narrow(wide(fs::weakly_canonical(dir / "models" / "b.stl")));
    const std::string gone = narrow(wide(fs::weakly_canonical(dir / "gone.stl")));

    // An empty error means the load must succeed. For a refusal only the error and the ok flag are
    // compared, so the lists of such a row stay empty.
    struct Case {
        const char* what;
        std::string file;  // below the folder
        std::string text;
        std::string error;
        std::vector<std::string> sources;
        std::vector<std::string> missing;  // paths
        std::vector<std::string> missing_names;
    };
    // Backslashes pass through two layers of escapes: "Q:\\\\x.stl" in the source is Q:\\x.stl in
    // the file and Q:\x.stl once read. The expected values have gone through both, so they carry
    // half as many. In the row with both keys the "rel" line comes last and wins, which is why
    // nothing is missing although drive Q: is named first.
    const std::vector<Case> cases = {
        {"a bare name beside the file", "s.twscene", scene_text({{"scene", object_lines({"rel = a.stl"})}}), "", {a}, {}, {}},
        {"a .. path from a folder below", "scenes/s.twscene",
         scene_text({{"scene", object_lines({"rel = ../models/b.stl"})}}), "", {b}, {}, {}},
        {"a missing model named after its first named object", "s.twscene",
         scene_text({{"scene", object_lines({"rel = gone.stl", "rel = a.stl"})}}), "", {gone, a}, {gone}, {"second"}},
        {"an absolute path on another drive", "s.twscene",
         scene_text({{"scene", object_lines({"abs = Q:\\\\nowhere\\\\b.stl"})}}), "", {"Q:\\nowhere\\b.stl"},
         {"Q:\\nowhere\\b.stl"}, {"second"}},
        {"both keys: the later line holds", "s.twscene",
         scene_text({{"scene", {"src.count = 1", "src.0.abs = Q:\\\\x.stl", "src.0.rel = a.stl", "obj.count = 1",
                                "obj.0.src = 0"}}}),
         "", {a}, {}, {}},
        {"an empty path is missing with an empty path", "s.twscene",
         scene_text({{"scene", object_lines({"abs ="})}}), "", {""}, {""}, {"second"}},
        {"a device path is missing untouched", "s.twscene",
         scene_text({{"scene", object_lines({"abs = \\\\\\\\.\\\\PhysicalDrive0", "abs = C:\\\\models\\\\nul.stl"})}}), "",
         {"\\\\.\\PhysicalDrive0", "C:\\models\\nul.stl"}, {"\\\\.\\PhysicalDrive0", "C:\\models\\nul.stl"},
         {"second", "third"}},
        {"version 2 is not a scene", "s.twscene", scene_text({{"scene", object_lines({"rel = a.stl"})}}, "2"),
         std::string(scene_file_not_scene), {}, {}, {}},
        {"plain text is not a scene", "s.twscene", "hello\nworld\n", std::string(scene_file_not_scene), {}, {}, {}},
        {"the scene record after the rig record", "s.twscene",
         scene_text({{"rig", {"data = AAAA"}}, {"scene", object_lines({"rel = a.stl"})}}), "", {a}, {}, {}},
        {"only a rig record: its values are the scene's", "s.twscene",
         scene_text({{"rig", object_lines({"rel = a.stl"})}}), "", {a}, {}, {}},
    };
    // Most rows reuse the name s.twscene; each write replaces the text of the row before, while
    // the models made above stay for the whole table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / c.file;
        write_text(file, c.text);
        const SceneFileLoad load = open_scene_file(wide(file));
        EXPECT_EQ(load.error, c.error);
        EXPECT_EQ(load.ok, c.error.empty());
        if (!load.ok) continue;
        EXPECT_EQ(source_paths(load), c.sources);
        std::vector<std::string> missing, names;
        // Splits the entries into two parallel lists, so a wrong path and a wrong name fail
        // separately. The paths are narrowed first because the expected ones are narrow strings.
        for (const MissingModel& m : load.missing) {
            missing.push_back(narrow(m.path));
            names.push_back(m.object_name);
        }
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(names, c.missing_names);
    }
}

// The size limit is tested from both sides. Zero bytes and one byte over the limit are refused for
// their size; a file of exactly the limit passes that check and is refused for its contents, which
// shows by the different error.
TEST(SceneFileRead, FileSizesAndRecordsAtTheirBounds) {
    tw_test::TempDir dir;
    struct Case {
        const char* what;
        uint64_t size;  // a file of zeros this long
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"an empty file", 0, "", std::string(scene_file_bad_size)},
        {"64 MiB plus one byte", scene_file_size_limit + 1, "", std::string(scene_file_bad_size)},
        {"exactly 64 MiB is read (and is no record text)", scene_file_size_limit, "", std::string(scene_file_not_scene)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "big.twscene";
        // Emptying the file first drops what the row before left; resize_file then extends it with
        // zero bytes, so no buffer of 64 MiB has to be built here.
        write_text(file, "");
        fs::resize_file(file, c.size);
        EXPECT_EQ(open_scene_file(wide(file)).error, c.error);
    }
    // A path that does not exist, an empty path and a folder all report that the file could not be
    // opened, not a bad size.
    EXPECT_EQ(open_scene_file(wide(dir / "nothing.twscene")).error, scene_file_not_opened);
    EXPECT_EQ(open_scene_file(L"").error, scene_file_not_opened);
    EXPECT_EQ(open_scene_file(wide(dir.path())).error, scene_file_not_opened) << "a folder";

    // 65,537 objects announced: the list reads capped, far below what a
    // request carries.
    const SceneFileLoad capped =
        read_scene_file_text(scene_text({{"scene", {"src.count = 0", "obj.count = 65537", "obj.70000.name = x"}}}), L"");
    // Too large a count is no refusal: the load succeeds and the list ends at the limit. The named
    // object 70000 lies beyond even the announced count and must not make the list longer.
    ASSERT_TRUE(capped.ok);
    EXPECT_EQ(capped.state.objects.size(), scene_list_limit);
}

// Rig and animation travel differently. The rig is base64, "cmln" being the three bytes of "rig";
// the animation is text with escapes, where a written \n comes back as a line break.
TEST(SceneFileRead, RigAndAnimationRecords) {
    struct Case {
        const char* what;
        std::string text;
        std::string rig, animation;
    };
    // A damaged or unknown record costs only its own data: the load is still ok and the rig is
    // empty. In the animation row "other" is passed over and the second "data" is ignored, so the
    // value is neither 1 nor c.
    const std::vector<Case> cases = {
        {"valid base64", scene_text({{"scene", {"exposure = 1"}}, {"rig", {"data = cmln"}}}), "rig", ""},
        {"a byte outside the alphabet leaves no rig", scene_text({{"scene", {"exposure = 1"}}, {"rig", {"data = cm*n"}}}), "", ""},
        {"only the first data value counts", scene_text({{"scene", {}}, {"animation", {"other = 1", "data = a\\nb", "data = c"}}}),
         "", "a\nb"},
        {"record names are case-sensitive", scene_text({{"scene", {}}, {"Rig", {"data = cmln"}}}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SceneFileLoad load = read_scene_file_text(c.text, L"");
        ASSERT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.rig, c.rig);
        EXPECT_EQ(load.animation, c.animation);
    }
}

// A scene file that does not mention the floor opens with it shown, as a
// new window shows it; one that says opens as it says.
TEST(SceneFileRead, TheFloorIsShownUnlessTheFileSaysOtherwise) {
    // The row without a floor line sets the exposure instead, so that its record is not empty. The
    // "off" row is the one that proves the line is read, since "on" gives the same result as
    // leaving it out.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        bool floor;
    } cases[] = {
        {"no floor line", {"exposure = 1"}, true},
        {"floor off", {"floor.on = 0"}, false},
        {"floor on", {"floor.on = 1"}, true},
    };
    for (const auto& c : cases) {
        const SceneFileLoad load = read_scene_file_text(scene_text({{"scene", c.lines}}), L"");
        ASSERT_TRUE(load.ok) << c.what << ": " << load.error;
        EXPECT_EQ(load.state.floor_on, c.floor) << c.what;
    }
}

// Compares the written text itself. Each searched key starts with "\n" and so has to stand at the
// start of a line, which keeps a match inside a longer line from counting.
TEST(SceneFileWrite, ModelReferencesFollowTheFolder) {
    tw_test::TempDir dir;
    write_text(dir / "scenes" / "a.stl", "x");
    write_text(dir / "models" / "b.stl", "x");
    const SceneState state = two_model_state(dir / "scenes" / "a.stl", dir / "models" / "b.stl");
    const std::string in_folder = scene_file_text(state, wide(dir / "scenes"), {});
    // The reference uses the separator of the platform, and a backslash is written doubled in the
    // file. The search therefore looks for "..\\\\models" in source spelling on Windows and for
    // "../models" elsewhere.
    const std::string sep(1, char(fs::path::preferred_separator));
    EXPECT_NE(in_folder.find("\nf.src.0.rel = a.stl\n"), std::string::npos) << in_folder;
    EXPECT_NE(in_folder.find("\nf.src.1.rel = .." + std::string(sep == "\\" ? "\\\\" : "/") + "models"), std::string::npos)
        << in_folder;
    EXPECT_EQ(in_folder.find(".path"), std::string::npos);

    // Without a folder there is nothing to be relative to, so the models go out under "abs" and no
    // "rel" key may appear.
    const std::string no_folder = scene_file_text(state, L"", {});
    EXPECT_EQ(no_folder.find(".rel"), std::string::npos);
    EXPECT_NE(no_folder.find("\nf.src.0.abs = "), std::string::npos);
    EXPECT_TRUE(no_folder.starts_with("# Tarnwick scene.\n# The models this scene is made of, where they stand, and "
                                      "what is hidden.\n# Models are referenced RELATIVE to this file.\n# written by "
                                      "Tarnwick unknown\n# Tarnwick scene presets."));
    // An empty rig or animation writes no record at all, rather than a record with empty data. The
    // next text has a rig but an empty animation and checks the same for the other one.
    EXPECT_EQ(no_folder.find("\nname = rig\n"), std::string::npos);

    const std::string with_rig = scene_file_text(state, L"", {"rig", ""});
    EXPECT_NE(with_rig.find("\nname = rig\nf.data = cmln\n"), std::string::npos);
    EXPECT_EQ(with_rig.find("animation"), std::string::npos);

    // A model on another drive than the folder (Windows paths only).
    const fs::path root = fs::absolute(dir.path()).root_name();
    // root_name is empty on systems without drive letters, and the check is skipped there.
    // Otherwise the model is put on Z:, or on C: when the temporary folder is itself on Z:, so the
    // two drives differ in either case.
    if (!root.empty()) {
        const fs::path other = fs::path(root == fs::path("Z:") ? "C:\\" : "Z:\\") / "elsewhere" / "c.stl";
        EXPECT_EQ(relative_model_path(wide(other), wide(dir.path())), L"");
    }
    // An empty result means that no relative form exists. It is given for an empty model path, for
    // an empty folder and for a model on a network share while the folder is local.
    EXPECT_EQ(relative_model_path(L"", wide(dir.path())), L"");
    EXPECT_EQ(relative_model_path(wide(dir / "a.stl"), L""), L"");
    EXPECT_EQ(relative_model_path(L"\\\\server\\share\\m.stl", wide(dir.path())), L"");
}

// Needs real files, because opening a scene looks the models up. The paths are made canonical
// before the first save, as the loaded state has them in that form and is later saved over the
// same file.
TEST(SceneFileWrite, SaveReadSaveIsByteIdenticalAndTheStateRoundTrips) {
    tw_test::TempDir dir;
    write_text(dir / "work" / "robot.stl", "x");
    write_text(dir / "work" / "parts" / "crate.stl", "x");
    const SceneState state = two_model_state(fs::weakly_canonical(dir / "work" / "robot.stl"),
                                             fs::weakly_canonical(dir / "work" / "parts" / "crate.stl"));
    const fs::path file = dir / "work" / "room.twscene";
    ASSERT_TRUE(save_scene_file(wide(file), state, {"bones", "anim\ntext"}));
    const std::string first = read_text(file);
    // Saving an unchanged state again must give the same bytes, so nothing that varies between two
    // saves, such as a time, may get into the text.
    ASSERT_TRUE(save_scene_file(wide(file), state, {"bones", "anim\ntext"}));
    EXPECT_EQ(read_text(file), first);

    const SceneFileLoad load = open_scene_file(wide(file));
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_TRUE(load.missing.empty());
    EXPECT_EQ(load.rig, "bones");
    EXPECT_EQ(load.animation, "anim\ntext");
    // Compares the states through their written lines, which covers what the format keeps without
    // listing the fields here. A field added to the written lines is compared as well.
    EXPECT_EQ(flat(write_scene_state(load.state)), flat(write_scene_state(state)));
    ASSERT_TRUE(save_scene_file(wide(file), load.state, {load.rig, load.animation}));
    EXPECT_EQ(read_text(file), first);

    // The folder moved with its models: found at the new place. The file
    // moved alone: both models missing, in source order.
    fs::rename(dir / "work", dir / "moved");
    const SceneFileLoad moved = open_scene_file(wide(dir / "moved" / "room.twscene"));
    ASSERT_TRUE(moved.ok);
    EXPECT_TRUE(moved.missing.empty());
    // The stored references are relative, so the loaded path must name the new folder and not the
    // one in which the scene was saved.
    EXPECT_EQ(moved.state.sources[0].path, narrow(wide(fs::weakly_canonical(dir / "moved" / "robot.stl"))));
    fs::create_directories(dir / "alone");
    fs::copy_file(dir / "moved" / "room.twscene", dir / "alone" / "room.twscene");
    // Here the scene file is the only one in its folder, and the references lead to neighbours
    // that are not there. The load still succeeds and reports them.
    const SceneFileLoad alone = open_scene_file(wide(dir / "alone" / "room.twscene"));
    ASSERT_TRUE(alone.ok);
    ASSERT_EQ(alone.missing.size(), 2u);
    // Source 0 is used by "robot" and "robot 2"; the report names the first of them and lists the
    // source once.
    EXPECT_EQ(alone.missing[0].object_name, "robot");
    EXPECT_EQ(alone.missing[1].object_name, "crate");
}

// The order of the steps matters: a good file is saved first, the failing saves follow, and the
// clean-up of temporaries is checked last with saves that succeed.
TEST(SceneFileWrite, FailedSavesLeaveTheOldFileAndNoTemporary) {
    tw_test::TempDir dir;
    const SceneState state;
    const fs::path file = dir / "s.twscene";
    ASSERT_TRUE(save_scene_file(wide(file), state, {}));
    const std::string old = read_text(file);
    SceneState changed;
    changed.exposure_ev = 3;

    // Takes the write permission from the file alone. The folder stays writable, so the refusal
    // has to come from the state of the target.
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(save_scene_file(wide(file), changed, {})) << "a read-only target";
    EXPECT_EQ(read_text(file), old);
    // Gives the permission back; without it the later saves to the same file would be refused as
    // well.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_FALSE(save_scene_file(L"", changed, {}));
    // The folder of the target does not exist, and saving is expected to fail rather than to
    // create it.
    EXPECT_FALSE(save_scene_file(wide(dir / "no" / "such" / "s.twscene"), changed, {}));

    // What killed writes left goes with the next write: this thread's own
    // temporaries and any a day old. A fresh one of another writer (another
    // viewer saving into the folder now) and files of other kinds stay.
    const std::string own = std::to_string(sys_thread_id());
    // A name is made of the target, a thread id and ".part". This thread's scene temporaries go at
    // age 0, those with another id only after a day: 25 hours goes, 23 stays. The notes.txt
    // entries stay despite 48 hours or this thread's id, as they do not belong to a scene file.
    const struct {
        std::string name;
        int age_hours;
        bool stays;
    } temporaries[] = {
        {"s.twscene." + own + ".part", 0, false},
        {"other.twscene." + own + ".part", 0, false},
        {"s.twscene.4242.part", 0, true},
        {"other.TWSCENE.17.part", 0, true},
        {"old.twscene.9.part", 25, false},
        {"recent.Twscene.18.part", 23, true},
        {"notes.txt.17.part", 48, true},
        {"notes.txt." + own + ".part", 0, true},
    };
    for (const auto& t : temporaries) {
        write_text(dir / t.name, "half");
        // Has to follow the write, which would set the time to now again. Setting it explicitly
        // lets the test have a file 25 hours old without waiting.
        fs::last_write_time(dir / t.name, fs::file_time_type::clock::now() - std::chrono::hours(t.age_hours));
    }
    // A single save has to do the whole clean-up, including temporaries of targets other than its
    // own.
    ASSERT_TRUE(save_scene_file(wide(file), changed, {}));
    for (const auto& t : temporaries) EXPECT_EQ(fs::exists(dir / t.name), t.stays) << t.name;
    EXPECT_EQ(open_scene_file(wide(file)).state.exposure_ev, 3.0f);

    // A temporary of this thread's name that a killed write left holds no
    // save up: the next save of its target goes through.
    write_text(dir / ("s.twscene." + own + ".part"), "half");
    // The leftover is as fresh as can be, so its age cannot be the reason that the save gets past
    // it.
    fs::last_write_time(dir / ("s.twscene." + own + ".part"), fs::file_time_type::clock::now());
    changed.exposure_ev = 4;
    ASSERT_TRUE(save_scene_file(wide(file), changed, {}));
    EXPECT_EQ(open_scene_file(wide(file)).state.exposure_ev, 4.0f);
    EXPECT_FALSE(fs::exists(dir / ("s.twscene." + own + ".part")));
}

// A scene of more lines than one record's 2048 values goes on in further
// records: all of it comes back, and the "scene" record alone still holds
// the settings and the first objects.
TEST(SceneFileWrite, ALargeSceneIsWrittenWholeAcrossRecords) {
    tw_test::TempDir dir;
    // The sizes go up to the longest list a scene may hold, so the largest one the reader accepts
    // is also shown to be writable.
    for (const size_t count : {size_t(300), size_t(1000), scene_list_limit}) {
        SCOPED_TRACE(count);
        SceneState big;
        big.exposure_ev = 1.5f;
        // The model need not exist: reading succeeds with missing models, and only the objects are
        // compared.
        big.sources = {{"m.stl", 0, 0}};
        big.objects.resize(count);
        for (size_t i = 0; i < count; ++i) {
            big.objects[i].src = 0;
            big.objects[i].name = "part " + std::to_string(i);
        }
        const std::string text = scene_file_text(big, L"", {});
        // An empty text is how the writer says that a scene does not fit, so it is ruled out
        // before the text is read back.
        ASSERT_FALSE(text.empty());
        const SceneFileLoad back = read_scene_file_text(text, L"");
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.state.objects.size(), count);
        EXPECT_EQ(back.state.objects.back().name, "part " + std::to_string(count - 1));
        EXPECT_EQ(scene_file_text(back.state, L"", {}), text) << "written again, the same bytes";

        // Reads the records one by one instead of merging them as the scene reader does, in order
        // to look at the first record alone.
        const std::vector<ScenePreset> records = read_preset_records(text, scene_file_value_bound);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().name, u"scene");
        const SceneState first = read_scene_state(records.front().values, SceneState{});
        EXPECT_EQ(first.exposure_ev, 1.5f);
        // Asks only that some objects are in the first record. How many fit depends on the lines
        // written per object and is left open.
        EXPECT_FALSE(first.objects.empty());
        EXPECT_EQ(first.objects.front().name, "part 0");

        const fs::path file = dir / "big.twscene";
        ASSERT_TRUE(save_scene_file(wide(file), big, {}));
        // Goes through the disk as well, so the largest scene also has to stay below the size
        // limit that opening a file enforces.
        EXPECT_EQ(open_scene_file(wide(file)).state.objects.size(), count);
    }
}

// The answers come from the spelling alone; none of these files or servers has to exist.
TEST(SceneFilePaths, DeviceAndNetworkPathsAreToldByTheirText) {
    struct Case {
        const wchar_t* path;
        bool device, network;
    };
    const Case cases[] = {
        {L"\\\\.\\PhysicalDrive0", true, false},     {L"//./pipe/x", true, false},
        {L"\\\\?\\GLOBALROOT\\Device\\X", true, false}, {L"\\\\?\\globalroot\\x", true, false},
        {L"\\??\\C:\\x", true, false},               {L"C:\\models\\NUL.stl", true, false},
        {L"C:\\con\\a.stl", true, false},            {L"C:\\a\\com3 .txt", true, false},
        {L"C:\\a\\lpt9", true, false},               {L"C:\\a\\conout$", true, false},
        {L"C:\\a\\aux..", true, false},              {L"C:\\a\\console.stl", false, false},
        {L"C:\\a\\com0.stl", false, false},          {L"C:\\a\\b.stl", false, false},
        {L"\\\\server\\share\\m.stl", false, true},  {L"//server/share/m.stl", false, true},
        {L"\\\\?\\C:\\long\\m.stl", false, false},   {L"", false, false},
        {L"\\\\?\\UNC\\server\\share\\m.stl", false, true},
        {L"\\\\?\\pipe\\Tarnwick.Control.1", true, false}, {L"\\\\?\\HarddiskVolume1\\m.stl", true, false},
        {L"\\\\?\\C:m.stl", true, false},
    };
    // Both questions are asked of each row, and no row is both: a device path must not be reported
    // as a network path as well.
    for (const Case& c : cases) {
        EXPECT_EQ(is_device_path(c.path), c.device) << narrow(c.path);
        EXPECT_EQ(is_unc_path(c.path), c.network) << narrow(c.path);
    }
    // With probing turned off a network path is answered with false, the same as a file that is
    // not there.
    EXPECT_FALSE(model_path_exists(L"\\\\server\\share\\m.stl", false));
    // The two spellings differ in case, in slashes and in a "." part, and still name one file; the
    // next pair differs in the file name and does not.
    EXPECT_TRUE(same_model_file(L"\\\\Server\\Share\\M.stl", L"//server/share/./m.stl"));
    EXPECT_FALSE(same_model_file(L"\\\\server\\share\\a.stl", L"\\\\server\\share\\b.stl"));
}

// The list mixes two objects of one file, a group and a renamed object, with parents given as
// indices into the list. Object 3 hangs below object 2, so leaving the crate out also touches an
// object whose own model is there.
TEST(SceneObjectsState, ObjectListsRoundTripAndSkipMissingSources) {
    std::vector<SceneObjectSource> list(4);
    list[0].path = L"C:\\m\\robot.glb";
    list[0].name = "robot";
    list[0].t = {1, 2, 3};
    list[0].id = 7;
    list[1].is_group = true;
    list[1].name = "group";
    list[1].hidden = true;
    list[2].path = L"C:\\m\\crate.glb";
    list[2].name = "crate";
    list[2].given_name = "big crate";
    list[2].parent = 1;
    list[3].path = L"C:\\m\\robot.glb";
    list[3].name = "robot";
    list[3].parent = 2;
    list[3].s = {2, 2, 2};
    SceneState state;
    objects_into_state(list, state);
    ASSERT_EQ(state.sources.size(), 2u) << "one source per distinct file";
    // Object 3 repeats the path of object 0 and so gets the same source index instead of a third
    // source.
    EXPECT_EQ(state.objects[3].src, 0);
    // The given name goes before the plain name when both are set.
    EXPECT_EQ(state.objects[2].name, "big crate");

    // One flag for each source, in source order, says whether its model is available.
    const std::vector<bool> all = {true, true};
    const StateObjects back = objects_from_state(state, all);
    ASSERT_EQ(back.objects.size(), 4u);
    EXPECT_TRUE(back.objects[1].is_group);
    EXPECT_TRUE(back.objects[1].hidden);
    EXPECT_EQ(back.objects[0].t.z, 3.0f);
    EXPECT_EQ(back.objects[0].id, 7);
    EXPECT_EQ(back.objects[3].parent, 2);
    EXPECT_EQ(back.objects[3].s.x, 2.0f);
    // One entry for each object that came back: its source index, or -1 for the group, which has
    // no file.
    EXPECT_EQ(back.source_of, (std::vector<int32_t>{0, -1, 1, 0}));

    // The crate is missing: it is skipped and its follower loses its parent.
    const std::vector<bool> no_crate = {true, false};
    const StateObjects some = objects_from_state(state, no_crate);
    ASSERT_EQ(some.objects.size(), 3u);
    // Maps each record of the state to its place in the new list. Record 2 is gone and gives -1,
    // so record 3 moves up to place 2; indices taken from the state have to go through this map.
    EXPECT_EQ(some.object_of_record, (std::vector<int32_t>{0, 1, -1, 2}));
    EXPECT_EQ(some.objects[2].parent, -1);
}

// Lights, terrains and scatters have no model file: a scene file keeps them
// by their keys and they come back as the same generated objects, the
// scatter still naming its source and terrain by id; a key that does not
// read leaves that object an empty group.
TEST(SceneObjectsState, GeneratedObjectsTravelThroughTheFileByTheirKeys) {
    std::vector<SceneObjectSource> list(4);
    list[0].path = L"C:\\m\\rock.glb";
    list[0].name = "rock";
    list[0].id = 7;
    list[1].name = "Lamp";
    list[1].id = 8;
    PlacedLightSpec lamp;
    lamp.kind = 1;
    lamp.colour[1] = 0.25f;
    lamp.intensity = 3.5f;
    lamp.pattern = 4;
    list[1].light = lamp;
    list[1].t = {0, 2, 0};
    list[2].name = "Ground";
    list[2].id = 9;
    TerrainSpec ground;
    ground.width = 30;
    // Larger than 32 bits can hold, so a seed cut short on the way through the text would show.
    ground.seed = 12345678901ull;
    // The name contains a blank and a slash, both of which the terrain's key has to carry through
    // the file.
    ground.image = "heights/hill map.png";
    list[2].terrain = ground;
    list[3].name = "Rocks";
    list[3].id = 10;
    ScatterSpec rocks;
    // These are object ids, not places in the list: the rock has id 7 at place 0 and the ground id
    // 9 at place 2.
    rocks.source_id = 7;
    rocks.terrain_id = 9;
    rocks.count = 40;
    rocks.seed = 3;
    list[3].scatter = rocks;

    SceneState state;
    objects_into_state(list, state);
    ASSERT_EQ(state.sources.size(), 1u) << "generated objects name no model file";
    const std::string text = scene_file_text(state, L"", {});
    ASSERT_FALSE(text.empty());
    const SceneFileLoad load = read_scene_file_text(text, L"", SceneReadOptions{false});
    ASSERT_TRUE(load.ok) << load.error;
    // The flag says that the only source is available, so rock.glb does not have to exist on disk.
    const StateObjects back = objects_from_state(load.state, {true});
    ASSERT_EQ(back.objects.size(), 4u);

    const SceneObjectSource& light = back.objects[1];
    ASSERT_TRUE(light.light.has_value());
    EXPECT_EQ(*light.light, lamp);
    EXPECT_FALSE(light.is_group);
    EXPECT_EQ(light.effective_model().lights.size(), 1u) << "the light object carries its one-light scene";
    EXPECT_EQ(light.t.y, 2.0f);
    ASSERT_TRUE(back.objects[2].terrain.has_value());
    // Compares the keys, which is the form that the file stores.
    EXPECT_EQ(terrain_spec_key(*back.objects[2].terrain), terrain_spec_key(ground));
    EXPECT_EQ(back.objects[2].terrain->image, "heights/hill map.png");
    ASSERT_TRUE(back.objects[3].scatter.has_value());
    EXPECT_EQ(back.objects[3].scatter->source_id, 7u);
    EXPECT_EQ(back.objects[3].scatter->terrain_id, 9u);
    EXPECT_EQ(back.objects[3].scatter->count, 40u);
    EXPECT_EQ(back.objects[3].id, 10);
    EXPECT_EQ(back.source_of, (std::vector<int32_t>{0, -1, -1, -1}));

    // A terrain key broken by hand: that object stays, as an empty group
    // under its name, and the scatter still finds its terrain's id.
    SceneState broken = load.state;
    // The second value is not a number, so the key does not read. Only the copied state is
    // changed, and the loaded one keeps its good key.
    broken.objects[2].terrain = "20 twenty";
    const StateObjects some = objects_from_state(broken, {true});
    ASSERT_EQ(some.objects.size(), 4u);
    // Unlike an object whose model is missing, this one is not skipped, so each record keeps its
    // place and the list does not close up.
    EXPECT_EQ(some.object_of_record, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(some.objects[2].is_group);
    EXPECT_FALSE(some.objects[2].terrain.has_value());
    EXPECT_EQ(some.objects[2].name, "Ground");
    // The id survives on the empty group, so the 9 in the scatter still names an object in the
    // list.
    EXPECT_EQ(some.objects[2].id, 9);
    EXPECT_TRUE(some.objects[3].scatter.has_value());
}
