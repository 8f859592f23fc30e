import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const PDFJS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), 'node_modules/pdfjs-dist');

// The display library fetches its decoders, colour profiles, character maps and standard fonts
// by URL at run time; they are copied unhashed into these folders of dist/ (the page resolves
// them against its base address).
const PDFJS_RUNTIME_FOLDERS = [
  ['wasm', 'pdfjs-wasm'],
  ['iccs', 'pdfjs-wasm'],
  ['cmaps', 'pdfjs-cmaps'],
  ['standard_fonts', 'pdfjs-standard-fonts'],
];

function pdfjsRuntimeFiles() {
  return {
    name: 'tarvex-pdfjs-runtime-files',
    apply: 'build',
    generateBundle() {
      for (const [from, to] of PDFJS_RUNTIME_FOLDERS) {
        for (const name of readdirSync(path.join(PDFJS_DIR, from))) {
          if (name.startsWith('LICENSE')) continue;
          this.emitFile({
            type: 'asset',
            fileName: `${to}/${name}`,
            source: readFileSync(path.join(PDFJS_DIR, from, name)),
          });
        }
      }
    },
  };
}

// The page is served by the program itself from its embedded copy of dist/, at "/".
export default defineConfig({
  base: '/',
  plugins: [pdfjsRuntimeFiles()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        // The worker is the library's compatibility build (older web views run it too).
        assetFileNames: (asset) =>
          (asset.names ?? [asset.name]).some((n) => n?.includes('pdf.worker')) ? 'assets/pdfjs-worker-compat-[hash].js' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.js'],
    // Some suites build the whole workspace markup; on a small or busy machine that takes more
    // than the default 5 s.
    testTimeout: 30_000,
  },
});
