// The sentences of activity entries: step verbs, calls and job results, key,
// node and control lines, and whole batches.
#include <gtest/gtest.h>

#include "script/line_phrases.h"
#include "tarnwick/script/batch_phrases.h"
#include "tarnwick/script/sentences.h"

using namespace tarnwick::script;

// Compares finished English sentences, punctuation included, with what the phrase functions
// return. The functions are tried at three levels: sentences built from plain arguments, phrases
// for one changed key, node or control, and phrase_batch, which reads a whole batch text and
// returns PhraseLine entries. phrase_batch also takes whether the batch was applied, the answer or
// fault text, and the nodes and key values that names and "from ... to" wording come from. The
// tests share no state and need no scene, since nodes, controls and values are filled in by hand.
// A change of wording has to be made here as well, because the strings must match exactly.
TEST(Sentences, TellStepsCallsAndJobs) {
    // The calls run while this array is built, so every sentence exists before the first
    // comparison. A look of 0 by 0 reads as "768 wide" and camera -1 as the pane's camera. A
    // refusal's reason is made into a sentence: "the render was refused" gains a capital and a
    // full stop, while "disk full." keeps the one stop it has. Counts choose the noun, so 1 gives
    // "1 file" and 4 gives "4 files".
    const std::pair<std::string, std::string> cases[] = {
        {step_sentence("select", ""), "Picked nothing."},
        {step_sentence("zoom", "x"), "zoom."},
        {step_sentence("script", "1"), "Started a script of 1 lines."},
        {step_sentence("journal", "house"), "Started a journal of every step taken, written as script lines to house.twds."},
        {step_sentence("on", "Chair"), "Set Chair on the floor."},
        {step_sentence("undo", "ignored"), "Undid the last step."},
        {read_sentence("list objects", 12), "Listed the objects."},
        {read_sentence("changed", 1), "Asked what changed: 1 line."},
        {read_sentence("get tone.gamma", 1), "Read 1 line: get tone.gamma."},
        {read_sentence("list", 3), "Read 3 lines: list."},
        {read_sentence("status", 3), "Read the status."},
        {look_sentence(0, 0, -1, ""), "Looked at the scene, 768 wide, from the pane's camera."},
        {look_sentence(640, 480, 0, "Hero"), "Looked at the scene, 640 by 480, through the camera Hero."},
        {look_answer_sentence(640, 480, true, ""), "The look came back, 640 by 480."},
        {look_answer_sentence(0, 0, false, "the pane closed"), "The look did not come back: the pane closed."},
        {pick_sentence("2", 10, -3, "#4"), "Asked what is at 10, -3 in look 2: #4."},
        {job_sentence("wait", 3, "done"), "Waited for job 3: done."},
        {job_sentence("wait", 3, ""), "Waited for job 3."},
        {job_sentence("cancel", 3, "x"), "Cancelled job 3."},
        {job_sentence("list", 0, ""), "Listed the jobs."},
        {connection_sentence(false, ""), "A model disconnected."},
        {connection_sentence(true, "Quillmor"), "Quillmor connected."},
        {capture_result_sentence("the still", "", false, "the render was refused"),
         "The still was not written. The render was refused."},
        {capture_result_sentence("the still", "", false, "disk full."), "The still was not written. Disk full."},
        {capture_result_sentence("the still", "", true, ""), "Stopped the still before it finished. Nothing was written."},
        {capture_result_sentence("the still", "front.png", false, ""), "Wrote front.png to the export folder."},
        {progress_sentence("a.png", 1, 4), "Wrote a.png, 1 of 4."},
        {run_finished_sentence("the run", 1, ""), "Finished the run: 1 file."},
        {run_finished_sentence("the run", 4, "shots"), "Finished the run: 4 files in shots."},
        {run_stopped_sentence("the run", "2 of 5 written"), "Stopped the run: 2 of 5 written"},
        {run_stopped_sentence("the run", ""), "Stopped the run."},
        {refused_sentence("the scene changed first"), "Refused: the scene changed first."},
        {script_line_refused_sentence(7), "Refused line 7 of the script and undid everything it had done."},
    };
    // No index is printed on failure; the two strings themselves tell which pair it was, and the
    // loop goes on to the rest.
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(LinePhrases, TellKeyNodeAndControlLines) {
    ControlDesc quality;
    quality.page_title = "Render";
    quality.label = "Quality";
    quality.kind = ControlKind::stepper;
    quality.low = 1;
    quality.high = 3;
    // Names are looked up by the value's distance from low: value 2 with low 1 gives index 1,
    // "Mid", and a new value of 3 gives "High". 7 lies past high, so it has no name and is phrased
    // as the bare number.
    quality.names = {"Low", "Mid", "High"};
    quality.value = 2;
    ControlDesc slider;
    slider.page_title = "Lighting";
    // With a section the phrase has three parts, "Lighting, Key, Softness"; the control above has
    // none and gives just "Render, Quality", without an empty part between.
    slider.section = "Key";
    slider.label = "Softness";
    slider.value = 0.25f;
    // The copy brings the page title and section along. This control is left out of the table
    // because its phrase depends on its current value, which is changed between the checks at the
    // end.
    ControlDesc toggle = slider;
    toggle.kind = ControlKind::toggle;
    toggle.label = "Shadow";
    ControlDesc reset = slider;
    reset.kind = ControlKind::button;
    // This flag turns a press into "Reset the Lighting card.", which names the page alone; the
    // section and label copied from the slider stay out of the phrase.
    reset.resets_card = true;
    // An old value that is empty or equal to the new one drops the "from" part. Numbers are cut to
    // four significant digits, so 0.123456 reads 0.1235 and 1234567 reads 1.235e+06, and several
    // numbers are joined with commas. env.yaw is given in radians and told in degrees: 1.5707963
    // becomes 90. A value that is no number, or a light index without a name such as 3, falls back
    // to the raw key and "Set".
    const std::pair<std::string, std::string> cases[] = {
        {key_line_phrase("floor.height", "0", "0.5"), "Turned the floor's height from 0 to 0.5."},
        {key_line_phrase("floor.height", "", "0.5"), "Turned the floor's height to 0.5."},
        {key_line_phrase("floor.height", "0.5", "0.5"), "Turned the floor's height to 0.5."},
        {key_line_phrase("tone.exposure_ev", "0", "1.25"), "Turned the exposure from 0 stops to 1.25 stops."},
        {key_line_phrase("floor.grid", "1", "0"), "Switched the grid off."},
        {key_line_phrase("floor.grid", "0", "x"), "Switched the grid on."},
        {key_line_phrase("light.1.intensity", "2", "3"), "Turned the Fill light's intensity from 2 to 3."},
        {key_line_phrase("light.0.on", "1", "0"), "Switched the Key light off."},
        {key_line_phrase("light.2.color", "", "1 0.5 0.25"), "Coloured the Rim light 1, 0.5, 0.25."},
        {key_line_phrase("light.3.on", "1", "0"), "Set light.3.on from 1 to 0."},
        {key_line_phrase("env.yaw", "", "1.5707963"), "Turned the environment to 90\u00b0."},
        {key_line_phrase("env.yaw", "", "abc"), "Set env.yaw to abc."},
        {key_line_phrase("pane.mode", "0", "1"), "Switched the pane to Edit."},
        {key_line_phrase("pane.mode", "1", "0"), "Switched the pane to View."},
        {key_line_phrase("x.y", "", "1234567"), "Set x.y to 1.235e+06."},
        {key_line_phrase("x.y", "", "0.0001 0.00001"), "Set x.y to 0.0001, 1e-05."},
        {node_line_phrase("Chair", "t", "0 0 0", "1 0 0.123456"), "Moved Chair from 0, 0, 0 to 1, 0, 0.1235."},
        {node_line_phrase("Chair", "r", "", "0 0 0 1"), "Turned Chair."},
        {node_line_phrase("Chair", "hidden", "0", "1"), "Hid Chair."},
        {node_line_phrase("Chair", "hidden", "1", "0"), "Showed Chair."},
        {node_line_phrase("Chair", "intensity", "1", "2"), "Set Chair's intensity from 1 to 2."},
        {node_line_phrase("Chair", "name", "", "Stool"), "Renamed Chair to Stool."},
        {control_line_phrase(quality, false, "3"), "Set Render, Quality from Mid to High."},
        {control_line_phrase(quality, false, "7"), "Set Render, Quality from Mid to 7."},
        {control_line_phrase(slider, false, "abc"), "Set Lighting, Key, Softness from 0.25 to abc."},
        {control_line_phrase(reset, true, ""), "Reset the Lighting card."},
        {path_line_phrase({"shots", "", "Width"}, false, "2 3"), "Set shots, Width to 2, 3."},
        {path_line_phrase({"shots", "Web", "Go"}, true, ""), "Pressed shots, Web, Go."},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
    // A press carries no value, so the phrase tells the opposite of the current state. 0.3 counts
    // as off and is switched on; 0.5 already counts as on and is switched off.
    toggle.value = 0.3f;
    EXPECT_EQ(control_line_phrase(toggle, true, ""), "Switched Lighting, Key, Shadow on.");
    toggle.value = 0.5f;
    EXPECT_EQ(control_line_phrase(toggle, true, ""), "Switched Lighting, Key, Shadow off.");
    // A written value is told as it stands instead of flipping the state: the toggle still holds
    // 0.5, which a press would phrase as off. The capital in "True" does not matter.
    EXPECT_EQ(control_line_phrase(toggle, false, "True"), "Switched Lighting, Key, Shadow on.");
}

TEST(BatchPhrases, PhrasesAppliedBatchesLineByLine) {
    std::vector<ControlNode> nodes(6);
    const char* names[] = {"A", "B", "C", "Lamp", "Desk", "Crate"};
    for (int i = 0; i < 6; ++i) {
        // Ids start at 1 while the vector starts at 0, so "#2" means B and not C.
        nodes[size_t(i)].id = uint32_t(i + 1);
        nodes[size_t(i)].display_name = names[i];
    }
    nodes[2].id = 3;
    // Crate's id moves from 6 to 9, past the number of nodes. "run Shelf #9 2" can then find Crate
    // only by comparing ids, not by using the id as a position.
    nodes[5].id = 9;
    // Each line is a batch of its own. Nodes may be written by name or by id and are told by
    // display name. A name that matches no node is quoted, as in "Shelf", and an unknown id stays
    // as written, as in #40. File names gain their ending, so house becomes house.fbx or
    // house.twscene, and a journal without a name goes to journal.twds. Keys are counted by the
    // parts between semicolons: "0 1; 1 2; 2 3" gives 3.
    const std::pair<const char*, const char*> cases[] = {
        {"group #1 #2 #3 as House", "Grouped A, B and C as House."},
        {"group #1 #2 as House", "Grouped A and B as House."},
        {"group #1 #2", "Grouped A and B."},
        {"attach Lamp to Desk joint Head", "Attached Lamp to Desk's Head."},
        {"attach Lamp to Shelf", "Attached Lamp to \"Shelf\"."},
        {"attach #40 to Desk", "Attached #40 to Desk."},
        {"journal start", "Started a journal of every step taken, written as script lines to journal.twds."},
        {"journal start house", "Started a journal of every step taken, written as script lines to house.twds."},
        {"add model kit/floor.glb as Floor", "Started adding floor.glb."},
        {"aim Lamp at 1 2.5 3", "Aimed Lamp at 1, 2.5, 3."},
        {"aim Lamp at Desk", "Aimed Lamp at Desk."},
        {"light rig Fill shadow on", "Gave rig Fill its shadow."},
        {"light rig Fill off", "Switched rig Fill off."},
        {"key Desk ty 0 1; 1 2; 2 3", "Keyed Desk's ty, 3 keys."},
        {"key Desk ty 0 1", "Keyed Desk's ty, 1 key."},
        {"time 1.50", "Moved the clock to 1.5 s."},
        {"camera cut Hero at 2", "Cut to Hero at 2 s."},
        {"actor Desk start 1 speed 1.5 loop on", "Set Desk starting at 1 s, at 1.5 times its speed, looping."},
        {"actor Desk", "Set Desk's clock."},
        {"layer add Bounce additive", "Added the layer Bounce, additive."},
        {"run Shelf #9 2", "Ran the template Shelf on Crate with 2."},
        {"export model house fbx", "Started exporting the model to house.fbx."},
        {"save scene house", "Started saving the scene to house.twscene."},
        {"env = studio", "Set the environment to studio."},
        {"add light spot as Key at 2 3 2 aim Desk", "Added a spot light, Key, aimed at Desk."},
        {"remove #2", "Removed B."},
        {"duplicate #2 as Copy", "Duplicated B."},
        {"undo", "Undid the last step."},
    };
    for (const auto& [line, phrase] : cases) {
        const std::vector<PhraseLine> got = phrase_batch(line, true, "", {}, nodes, {}, {});
        // This has to stop the test on failure, since got[0] is read next and an empty vector has
        // no first element.
        ASSERT_EQ(got.size(), 1u) << line;
        EXPECT_EQ(got[0].phrase, phrase) << line;
        // The entry keeps the line as it was typed beside its phrase, so ids and spacing such as
        // "time 1.50" are not lost.
        EXPECT_EQ(got[0].line, line);
        EXPECT_FALSE(got[0].refused);
    }
    // Two identical batch lines get different phrases, because the name comes from the answer
    // text: the first fill takes the first "filled" line, Spine, and the second takes Neck. Their
    // order must therefore agree. The vertex counts are left out of the phrase.
    const std::vector<PhraseLine> fills =
        phrase_batch("paint fill 0 1 0\npaint fill 0 2 0", true, "filled Spine: 12 vertices\nfilled Neck: 3 vertices\n",
                     {}, nodes, {}, {});
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].phrase, "Filled the surface under the brush with the influence of Spine.");
    EXPECT_EQ(fills[1].phrase, "Filled the surface under the brush with the influence of Neck.");
    // The batch writes "env = 4", but the values are kept under env.id; the phrase has to find the
    // pair by that key to tell 3 and 4.
    const std::vector<KeyValue> before = {{"obj.#1.t", "0 0 0"}, {"env.id", "3"}}, after = {{"obj.#1.t", "1 0 0"}, {"env.id", "4"}};
    // Four lines give two entries, so an entry's index is not its line's index in the batch.
    // "sing" is no verb and #77 is in no node's id, and both are passed over without a refusal.
    const std::vector<PhraseLine> keyed =
        phrase_batch("obj.#1.t = 1 0 0\nenv = 4\nsing\nobj.#77.t = 1 0 0", true, "", before, nodes, after, {});
    ASSERT_EQ(keyed.size(), 2u) << "unreadable lines and gone nodes say nothing";
    EXPECT_EQ(keyed[0].phrase, "Moved A from 0, 0, 0 to 1, 0, 0.");
    EXPECT_EQ(keyed[1].phrase, "Set env.id from 3 to 4.");
}

// Only key and node lines are phrased with the values before and after, so
// only a batch holding one has the scene's keys taken for it.
TEST(BatchPhrases, ABatchReadsValuesOnlyForKeyAndNodeLines) {
    const struct {
        const char* batch;
        bool values;
    } cases[] = {
        {"paint at 0 0 0; 1 0 0 radius 0.05", false},
        {"paint undo\npaint brush draw weight 1", false},
        {"env = 4", true},
        {"obj.#1.t = 1 0 0", true},
        {"paint at 0 0 0\nundo\nenv = 4", true},
        {"# env = 4\nsing", false},
        {"", false},
    };
    // The flag comes from the text alone, so a caller can learn whether values are needed before
    // it gathers them.
    for (const auto& c : cases) EXPECT_EQ(read_batch_lines(c.batch).phrases_values, c.values) << c.batch;
    const std::vector<KeyValue> before = {{"env.id", "3"}}, after = {{"env.id", "4"}};
    const std::string text = "paint undo\nenv = 4";
    // This form takes lines already read, together with the text they came from, which spares
    // reading the batch a second time. The node list may be empty here because neither line names
    // a node.
    const std::vector<PhraseLine> got = phrase_batch(read_batch_lines(text), text, true, "", before, {}, after, {});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].phrase, "Undid the last stroke.");
    EXPECT_EQ(got[1].phrase, "Set env.id from 3 to 4.");
    EXPECT_EQ(got[1].line, "env = 4");
}

TEST(BatchPhrases, PhrasesRefusals) {
    const std::string batch = "undo\nredo\nsing";
    std::vector<PhraseLine> got = phrase_batch(batch, false, "line 3: no verb is called sing\n", {}, {}, {}, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].phrase, "Refused: no verb is called sing.");
    EXPECT_EQ(got[0].line, "sing");
    EXPECT_TRUE(got[0].refused);
    // Without a line number the fault belongs to the batch as a whole, so the entry shows all
    // three lines.
    got = phrase_batch(batch, false, "the scene changed first", {}, {}, {}, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, batch);
    // An answer of nothing but line breaks holds no reason, yet the refusal must still be told, so
    // the phrase names the batch instead.
    got = phrase_batch(batch, false, "\n\n", {}, {}, {}, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].phrase, "Refused: the batch.");
    // The number is larger than 64 bits can hold. It must not wrap round to a real line; the entry
    // is still made, with no line to show.
    got = phrase_batch(batch, false, "line 99999999999999999999: far away", {}, {}, {}, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, "");
}
