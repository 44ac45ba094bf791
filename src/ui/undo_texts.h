#pragma once

// The words of the Windows window's undo. Portable, like the layout.
namespace extchanger {

// The command an interrupted run's journal is taken back with, for the words of a journal that
// could not be completed.
inline constexpr char kWindowUndoCommand[] = "Undo last conversion in the window's context menu";

}  // namespace extchanger
