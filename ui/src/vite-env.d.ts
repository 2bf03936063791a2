/// <reference types="vite/client" />

// The product's version, written in by the build from package.json.
declare const __MERVOK_VERSION__: string;
