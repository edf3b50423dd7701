import type { Plugin } from 'vite';

// The page's content-security policy carries a style nonce, so a <style> element
// that a library creates at run time without that nonce is refused. Libraries that
// inject their style sheet from script get that call removed here; their CSS is
// imported into the page's own style sheet instead (see src/styles/index.css).
const injectors: { module: RegExp; call: RegExp }[] = [
  // sonner: `__insertCSS("...")` at module load.
  { module: /[\\/]node_modules[\\/]sonner[\\/]dist[\\/]index\.m?js$/, call: /__insertCSS\("(?:[^"\\]|\\.)*"\);?/ },
];

export function noRuntimeStyles(): Plugin {
  return {
    name: 'talvu-no-runtime-styles',
    enforce: 'pre',
    transform(code, id) {
      const path = id.split('?')[0];
      for (const { module, call } of injectors) {
        if (!module.test(path)) continue;
        if (!call.test(code)) this.error(`expected style injection not found in ${path}; check the library version`);
        return { code: code.replace(call, ''), map: null };
      }
      return null;
    },
  };
}

/** Drops source maps of chunks that were not written (the script-less splash page leaves one). */
export function dropOrphanSourceMaps(): Plugin {
  return {
    name: 'talvu-drop-orphan-source-maps',
    enforce: 'post',
    generateBundle(_options, bundle) {
      for (const name of Object.keys(bundle)) {
        if (name.endsWith('.map') && !(name.slice(0, -4) in bundle)) delete bundle[name];
      }
    },
  };
}
