// Put in by the build from the repository's version.json (see vite.config.ts).
declare const __TALVU_APP_VERSION__: string;
