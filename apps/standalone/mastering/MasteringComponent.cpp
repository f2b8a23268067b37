/*
 * Runs the mastering window: the file list, the delivery panel, the Master, Cancel and reveal
 * buttons, a status line, and after a run a results table with warnings and a picture.
 * settingsChanged checks the panel's values on each edit. master checks them again, plans the
 * output names and asks about existing outputs; startRun then hands the files to a MasteringWorker
 * and polls it with a timer. runEnded builds the result rows. A non-null worker marks a run in
 * progress, and setRendering locks the inputs for that time.
 */
#include "MasteringComponent.h"

#include "RenderPicture.h"
#include "ShowInFolder.h"

#include <iostream>

namespace
{
// Collects each warning of a rendered outcome as one line. An outcome with none gives an empty
// string, which blanks the warnings label.
juce::String warningsOf (const RenderOutcome& o)
{
    juce::StringArray lines;
    if (! o.targetNote.empty())
        lines.add (o.targetNote);
    if (o.clippedSamples > 0)
        lines.add (juce::String (o.clippedSamples) + " samples lay beyond full scale and were written at it");
    if (! o.unusedSettings.empty())
    {
        juce::StringArray unused;
        for (const auto& s : o.unusedSettings)
            unused.add (s);
        lines.add ("the chain was not run, so these settings did nothing: " + unused.joinIntoString (", "));
    }
    if (o.codecChecked && o.codecRenders > 1)
        lines.add ("the encoder pushed the peaks up: rendered " + juce::String (o.codecRenders) + " times to hold the ceiling");
    // A margin of 0.05 dB is allowed: with a -1 dBTP ceiling, -0.97 is not reported but -0.9 is.
    if (o.hasCeiling && o.after.truePeakDbtp > o.ceilingDb + 0.05)
        lines.add ("the true peak is above the ceiling");
    if (! o.tagsCarried.empty())
        lines.add ("tags: " + juce::String (o.tagsCarried).trim());
    return lines.joinIntoString ("\n");
}
} // namespace

// chainNow is called at each check and at each run, so the chain's current settings are always the
// ones used.
MasteringComponent::MasteringComponent (std::function<ChainSettings()> chain, juce::PropertySet& settingsStore)
    : chainNow (std::move (chain)), store (settingsStore)
{
    addAndMakeVisible (files);
    addAndMakeVisible (panel);
    for (auto* b : { &masterButton, &cancelButton, &revealButton })
        addAndMakeVisible (b);
    addAndMakeVisible (status);
    addAndMakeVisible (warnings);
    addAndMakeVisible (results);
    addAndMakeVisible (picture);

    MasteringSettings s;
    s.load (store);
    panel.setSettings (s);
    panel.onChange = [this] { settingsChanged(); };
    // A changed file list drops the last run's results, picture and warnings, because their rows
    // no longer match the list.
    files.onChange = [this] { results.clear(); picture.show (nullptr); warnings.setText ({}, juce::dontSendNotification); };

    masterButton.setTooltip ("Render every file with these settings (Enter)");
    masterButton.onClick = [this] { master(); };
    masterButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2f7d55));
    cancelButton.setTooltip ("Stop the run: no output is left half-written, and outputs that were there stay (Escape)");
    cancelButton.onClick = [this] { cancel(); };
    revealButton.setTooltip ("Show the selected output in its folder");
    revealButton.onClick = [this] { revealOutput(); };
    results.onSelect = [this] (int row) { showRow (row); };

    status.setJustificationType (juce::Justification::centredLeft);
    warnings.setJustificationType (juce::Justification::topLeft);
    warnings.setColour (juce::Label::textColourId, juce::Colour (0xffffc060));
    setRendering (false);
    setStatus ("Add files, check the settings, then press Master (Enter)");
    setWantsKeyboardFocus (false);
}

// The panel's settings are saved on close, as well as at each Master press.
MasteringComponent::~MasteringComponent()
{
    panel.settings().save (store);
    worker = nullptr;  // cancels and waits: nothing half-written is left behind
}

// The options built here are thrown away; only the field problems and the combination problem are
// shown.
void MasteringComponent::settingsChanged()
{
    RenderOptions probe;
    FieldProblems fields;
    std::vector<std::string> inputs;
    for (const auto& f : files.files())
        inputs.push_back (f.toStdString());
    const auto whole = makeRenderOptions (panel.settings(), chainNow(), inputs, probe, fields);
    panel.showProblems (fields, whole);
}

// Does nothing while a run is going. The settings are saved before they are checked, so even a
// refused run remembers them.
void MasteringComponent::master()
{
    if (worker != nullptr)
        return;
    const auto settings = panel.settings();
    settings.save (store);

    std::vector<std::string> inputs;
    for (const auto& f : files.files())
        inputs.push_back (f.toStdString());
    if (inputs.empty())
        return setStatus ("Add the files to master first: drop them on the list, or use Add files...", true);

    RenderOptions options;
    FieldProblems fields;
    const auto whole = makeRenderOptions (settings, chainNow(), inputs, options, fields);
    panel.showProblems (fields, whole);
    // The status shows the combination problem when there is one, otherwise the message of the
    // first entry in fields.
    if (! fields.empty() || ! whole.empty())
        return setStatus ("Not started: " + (whole.empty() ? juce::String (fields.begin()->second) : juce::String (whole)), true);

    std::vector<PlannedNames> names;
    if (const auto problem = planRunNames (options, names); ! problem.empty())
        return setStatus ("Not started: " + juce::String (problem), true);

    juce::StringArray existing;
    for (const auto& n : names)
        if (juce::File (n.outputFile).exists())
            existing.add (juce::File (n.outputFile).getFileName());
    // With no output already present, the run starts without asking.
    if (existing.isEmpty())
        return startRun (std::move (options), std::move (names), Existing::replace);

    // Asked once for the run: the outputs already there are replaced, kept beside, or skipped.
    auto* ask = new juce::AlertWindow ("Outputs exist", (existing.size() == 1 ? "This output exists already:\n"
                                                                               : "These outputs exist already:\n")
                                                          + existing.joinIntoString ("\n", 0, 8)
                                                          + (existing.size() > 8 ? "\n..." : "")
                                                          + "\n\nEnter: replace, K: keep both, S: skip, Escape: do nothing",
                                       juce::MessageBoxIconType::QuestionIcon, this);
    ask->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('r'));
    ask->addButton ("Keep both", 2, juce::KeyPress ('k'));
    ask->addButton ("Skip", 3, juce::KeyPress ('s'));
    ask->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // options and names are copied into the callback because master returns before the answer
    // comes. The results are 1 replace, 2 keep both, 3 skip, and 0 for Cancel or Escape.
    ask->enterModalState (true, juce::ModalCallbackFunction::create (
                                    [safe = juce::Component::SafePointer<MasteringComponent> (this), options, names] (int choice)
                                    {
                                        if (safe == nullptr || choice == 0)
                                            return;
                                        safe->startRun (options, names, choice == 1   ? Existing::replace
                                                                        : choice == 2 ? Existing::keepBoth
                                                                                      : Existing::skip);
                                    }),
                          true);
}

// Index i in names is used as the file list's row, so names must follow the list's order. runRows
// maps each worker file back to its list row.
void MasteringComponent::startRun (RenderOptions options, std::vector<PlannedNames> names, Existing existing)
{
    files.clearStates();
    results.clear();
    picture.show (nullptr);
    warnings.setText ({}, juce::dontSendNotification);
    skipped.clear();
    runRows.clear();

    std::vector<PlannedNames> run;
    for (size_t i = 0; i < names.size(); ++i)
    {
        auto n = names[i];
        // Existence is tested again here rather than reusing the list from the question.
        if (juce::File (n.outputFile).exists())
        {
            if (existing == Existing::skip)
            {
                files.setState ((int) i, "skipped: " + juce::File (n.outputFile).getFileName() + " exists", false);
                skipped.push_back ({ n.input, false, {}, "skipped: the output exists" });
                continue;
            }
            if (existing == Existing::keepBoth)
            {
                // Takes a sibling name that is not used yet; output is set too, so both fields
                // name the new file.
                const auto beside = juce::File (n.outputFile).getNonexistentSibling (true);
                n.outputFile = beside.getFullPathName().toStdString();
                n.output = n.outputFile;
            }
        }
        runRows.push_back ((int) i);
        run.push_back (n);
    }
    // Every output existed and Skip was chosen.
    if (run.empty())
        return setStatus ("Nothing to render: every output exists and was skipped");
    if (options.album || options.gapless)
    {
        // An album is rendered whole or not at all.
        if (run.size() != names.size())
            return setStatus ("Not started: an album is rendered whole; choose Replace or Keep both", true);
    }

    if (! options.outputDir.empty())
    {
        // A relative output folder is resolved against the current working directory.
        const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (resolvedName (options.outputDir)));
        if (! dir.isDirectory() && ! dir.createDirectory())
            return setStatus ("Not started: cannot create the output folder '" + juce::String (options.outputDir) + "'", true);
    }
    // With one file, its output and plot paths go straight into the options.
    if (run.size() == 1)
    {
        options.outputPath = run[0].outputFile;
        options.plotPath = run[0].plotFile;
    }

    worker = std::make_unique<MasteringWorker> (std::move (options), std::move (run), [this] { runEnded(); });
    setRendering (true);
    setStatus ("Mastering " + juce::String ((int) runRows.size()) + (runRows.size() == 1 ? " file..." : " files..."));
    worker->start();
    // The worker is polled 15 times a second.
    startTimerHz (15);
}

// Only asks the worker to stop; runEnded reports the end when the worker finishes.
void MasteringComponent::cancel()
{
    if (worker == nullptr)
        return;
    worker->cancel();
    setStatus ("Cancelling...");
    if (onStatus)
        onStatus ("cancelling");
}

// Worker progress is indexed by position in the run, and runRows maps it back to list rows; rows
// not in the run show as skipped. For files A, B and C with B skipped, runRows is {0, 2} and
// progress[1] goes to row 2.
void MasteringComponent::timerCallback()
{
    if (worker == nullptr)
        return;
    const auto now = worker->progressNow();
    std::vector<FileProgress> rows ((size_t) files.files().size());
    for (size_t i = 0; i < now.size() && i < runRows.size(); ++i)
        rows[(size_t) runRows[i]] = now[i];
    for (size_t r = 0; r < rows.size(); ++r)
        if (std::find (runRows.begin(), runRows.end(), (int) r) == runRows.end())
            rows[r] = { "skipped", 0.0, true, false };
    files.showProgress (rows);

    // The title tells the whole run's progress (a minimised window, the task bar).
    double done = 0.0;
    for (size_t i = 0; i < now.size(); ++i)
        done += now[i].finished ? 1.0 : now[i].fraction;
    if (onStatus && ! worker->wasCancelled() && ! now.empty())
        onStatus ("rendering " + juce::String (juce::roundToInt (100.0 * done / (double) now.size())) + "%");
}

// One last timerCallback shows the final progress while the worker still exists, then the timer
// stops.
void MasteringComponent::runEnded()
{
    timerCallback();
    stopTimer();
    const bool cancelled = worker->wasCancelled();
    const auto album = worker->album();

    std::vector<ResultsTable::Row> rows;
    int rendered = 0, failed = 0;
    for (const auto& f : worker->files())
    {
        ResultsTable::Row row;
        row.input = f.options.inputPath;
        auto error = f.error;
        // An album or gapless file with no error of its own takes the album's error when the album
        // was not rendered.
        if (error.empty() && (f.options.album || f.options.gapless) && ! album.rendered)
            error = album.error;
        row.rendered = error.empty();
        row.outcome = f.outcome;
        // The cancel marker is shown as a readable message.
        row.message = error == renderCancelled ? juce::String ("cancelled: nothing written") : juce::String (error);
        (row.rendered ? rendered : failed) += 1;
        // For a terminal that started the app: velmor-render's batch lines.
        std::cerr << "velmor: " << f.options.inputPath << ": "
                  << (row.rendered ? "done -> " + f.outcome.outputPath : "failed: " + error) << std::endl;
        rows.push_back (std::move (row));
    }
    // Skipped rows come after the run's rows, so results rows do not share the file list's
    // indices.
    for (auto& s : skipped)
        rows.push_back (s);
    results.setRows (rows);
    // Releasing the worker ends the run state; setRendering must follow it.
    worker = nullptr;
    setRendering (false);

    if (cancelled)
        setStatus ("Cancelled: nothing of the unfinished outputs was left, and outputs that were there are kept", true);
    else
        setStatus (juce::String (rendered) + " rendered" + (failed > 0 ? ", " + juce::String (failed) + " refused" : juce::String())
                       + (skipped.empty() ? juce::String() : ", " + juce::String ((int) skipped.size()) + " skipped"),
                   failed > 0);
    if (onStatus)
        onStatus (cancelled ? "cancelled" : failed > 0 ? "done with errors" : "done");

    // Selects the first rendered row, if there is one.
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i].rendered)
        {
            results.selectRow (i);
            return;
        }
}

// An out-of-range row clears the picture and warnings. A failed row shows its message where the
// picture would be, and reveal is enabled only for rendered rows.
void MasteringComponent::showRow (int row)
{
    const auto& rows = results.rowsShown();
    if (row < 0 || row >= (int) rows.size())
    {
        picture.show (nullptr);
        warnings.setText ({}, juce::dontSendNotification);
        return;
    }
    const auto& r = rows[(size_t) row];
    picture.show (r.rendered ? r.outcome.picture : nullptr, r.rendered ? juce::String() : juce::File (r.input).getFileName() + ": " + r.message);
    warnings.setText (r.rendered ? warningsOf (r.outcome) : juce::String(), juce::dontSendNotification);
    revealButton.setEnabled (r.rendered);
}

// Reveals the selected row's output only when that row was rendered; any failure is put in the
// status line.
void MasteringComponent::revealOutput()
{
    const auto& rows = results.rowsShown();
    const int row = results.selectedRow();
    if (row < 0 || row >= (int) rows.size() || ! rows[(size_t) row].rendered)
        return;
    if (const auto problem = showInFolder (juce::File (rows[(size_t) row].outcome.outputPath)); problem.isNotEmpty())
        setStatus ("Cannot show the folder: " + problem, true);
}

// Every input control is disabled during a run, and Master is disabled with them, which blocks a
// second start.
void MasteringComponent::setRendering (bool rendering)
{
    masterButton.setEnabled (! rendering);
    cancelButton.setEnabled (rendering);
    revealButton.setEnabled (! rendering && results.selectedRow() >= 0);
    files.setEditable (! rendering);
    panel.setEditable (! rendering);
    if (rendering && onStatus)
        onStatus ("rendering");
    // Focus on a control that is being disabled would be lost, and the keys with it: Cancel
    // takes it while the run works, the results when it ends.
    if (isShowing())
    {
        if (rendering)
            cancelButton.grabKeyboardFocus();
        else if (cancelButton.hasKeyboardFocus (false) || getCurrentlyFocusedComponent() == nullptr)
            results.grabKeyboardFocus();
    }
}

void MasteringComponent::focusFirst()
{
    files.grabKeyboardFocus();
}

// Only keys that no focused child consumed reach here, which is why the boxes, editors and list
// refuse Return.
bool MasteringComponent::keyPressed (const juce::KeyPress& key)
{
    // Enter masters and Escape cancels from every control that does not use the key itself.
    if (key == juce::KeyPress (juce::KeyPress::returnKey))
        return master(), true;
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
        return cancel(), true;
    return false;
}

// A problem also goes to stderr with its first letter lowercased: "Not started: ..." becomes "not
// started: ..." after the prefix.
void MasteringComponent::setStatus (const juce::String& text, bool problem)
{
    // A terminal that started the app hears of refusals too.
    if (problem)
        std::cerr << "velmor: " << text.toLowerCase().substring (0, 1) << text.substring (1) << std::endl;
    status.setText (text, juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, problem ? juce::Colour (0xffff7a7a) : juce::Colours::white);
}

void MasteringComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2226));
}

void MasteringComponent::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto top = area.removeFromTop (panel.idealHeight());
    // The panel takes the right side, at most 520 px or half the width, at the height it asks for;
    // the file list takes the rest of that band.
    panel.setBounds (top.removeFromRight (juce::jmin (520, top.getWidth() / 2)).withTrimmedLeft (10));
    files.setBounds (top.withTrimmedRight (10));

    area.removeFromTop (10);
    auto buttons = area.removeFromTop (34);
    masterButton.setBounds (buttons.removeFromLeft (140));
    buttons.removeFromLeft (8);
    cancelButton.setBounds (buttons.removeFromLeft (110));
    buttons.removeFromLeft (8);
    revealButton.setBounds (buttons.removeFromRight (140));
    status.setBounds (buttons.withTrimmedLeft (8));

    // The picture takes what is left: it needs the height more than the table does.
    area.removeFromTop (10);
    // 26 × 4 + 4 = 108 px, room for about four rows.
    results.setBounds (area.removeFromTop (26 * 4 + 4));
    warnings.setBounds (area.removeFromTop (34));
    area.removeFromTop (4);
    // The picture fills all the space that is left.
    picture.setBounds (area);
}
