// Parts of emscripten's runtime the linked C libraries call from their own scripts, which the link
// cannot see by itself: SDL's audio resumes the page's audio context on the first touch
// (autoResumeAudioContext) and calls back into the program (dynCall).
mergeInto(LibraryManager.library, {
  boxvault_page_runtime__deps: ['$autoResumeAudioContext', '$dynCall'],
  boxvault_page_runtime: function () {},
});
