// Values the page's build puts in (see vite.config.ts and launcher-build.ts).
declare const __QHV_LAUNCHER_VERSION__: string;
declare const __QHV_COMMUNITY_API_ORIGIN__: string;
declare const __QHV_DEFAULT_MIRROR_HOST__: string;
