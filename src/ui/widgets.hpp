#pragma once
// Small building blocks shared by the views.

/// The welcome screen of the central area when there is nothing to compare.
void welcome();
