#pragma once

// One row per kind of window the main window hosts in a tab: how its tab is made and the
// caption and image it gets back whenever it becomes active again.
struct THostedTabKind {
    int Tag;
    const char* Hint;
    int ImageAtCreation;      // set before the window is made; -1: none
    const char* Caption;      // the caption at creation; nullptr: the window's own caption
    int ImageAfterCaption;    // set after the caption; -1: none
    bool CloseOnFailure;      // a tab whose window failed to build goes away at once
    bool CloseRunsTabHandler; // closing the tab runs the main window's TabSheetClose
    int LastingImage;
    const char* LastingCaption;
};

// The row of a tag, or none for the tags of the " New " tab and browser tabs.
const THostedTabKind* HostedTabKind(int tag);
