#pragma once
// What the process may use: processors, and how its heap grows.
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace platform {

/// Lets the main thread's heap grow in larger steps, each of which waits on the system's
/// address-space lock for the other threads' page faults. The heaps of the other threads
/// still grow by what they need, often a page at a time. Nothing where that does not apply.
void tune_heap_for_threads();
/// Gives the heap's free pages back to the system, after a big job has freed its scratch
/// (they would otherwise count as the process's memory until reused).
void release_free_memory();
/// What a run does before its big jobs: the heap tuned and the logic's big blocks given
/// large pages. (The pool follows the CPU affinity by itself.)
void set_up_for_big_jobs();
/// Asks for large pages under a fresh block of memory (the whole 2 MiB pages inside it);
/// nothing where the system has no such advice.
void advise_large_pages(void* data, std::size_t bytes);
/// A program built for the window has no console on Windows: its standard output and error
/// stream, where they are not redirected already, are given the console it was started
/// from. Nothing elsewhere, or when it was not started from a console.
void use_parent_console();
/// Writes UTF-8 text to a stream; true when all of it was written. A console gets it as
/// characters (its code page, an OEM one such as 850 by default, would show the bytes of "è"
/// or "—" as other letters); anything else gets the bytes.
bool write_text(std::FILE* stream, std::string_view text);

}  // namespace platform
