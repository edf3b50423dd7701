// Keeps the page's layers apart. `shared/` is the base and knows nothing above
// it; a feature reaches only the base, the store and its own folder, so another
// feature's internals can change without touching it. Features meet through the
// store's actions and the hooks they hand the app in their `index.ts`.
import path from 'node:path';

/** Where a module sits: its layer, and for a feature its name. */
function placeOf(rel) {
  const parts = rel.split('/');
  if (parts[0] === 'features' && parts.length > 1) return { layer: 'features', feature: parts[1] };
  return { layer: parts[0] };
}

/** The import's target relative to the source root, or null for packages. */
function targetOf(source, fileDir, srcRoot) {
  if (source.startsWith('@/')) return source.slice(2);
  if (source.startsWith('.')) {
    const rel = path.relative(srcRoot, path.resolve(fileDir, source)).split(path.sep).join('/');
    return rel.startsWith('..') ? null : rel;
  }
  return null;
}

const isTestFile = (rel) => /\.test\.tsx?$/.test(rel) || rel.startsWith('test/');

/** Why `from` may not import `to`, or null when it may. */
export function boundaryViolation(from, to) {
  const src = placeOf(from);
  const dst = placeOf(to);
  if (dst.layer === 'test' && isTestFile(from)) return null;
  if (src.layer === 'shared') {
    if (dst.layer === 'shared') return null;
    return `shared/ is the base layer and may not import ${dst.layer}/`;
  }
  if (src.layer === 'features') {
    if (dst.layer === 'shared' || dst.layer === 'store') return null;
    if (dst.layer === 'features' && dst.feature === src.feature) return null;
    if (dst.layer === 'features')
      return `feature "${src.feature}" may not import feature "${dst.feature}"; use the store or a hook in its index.ts`;
    return `feature "${src.feature}" may not import ${dst.layer}/; features import shared/, the store and their own folder`;
  }
  return null;
}

export const importBoundaries = {
  meta: {
    type: 'problem',
    docs: { description: 'Features import only shared/, the store and their own folder; shared/ imports only itself' },
    schema: [{ type: 'object', properties: { srcRoot: { type: 'string' } }, additionalProperties: false }],
    messages: { crossing: '{{why}} ({{source}})' },
  },
  create(context) {
    const srcRoot = path.resolve(context.options[0]?.srcRoot ?? path.join(context.cwd, 'src'));
    const file = path.resolve(context.filename);
    const from = path.relative(srcRoot, file).split(path.sep).join('/');
    if (from.startsWith('..')) return {};
    const check = (node) => {
      if (!node.source || typeof node.source.value !== 'string') return;
      const to = targetOf(node.source.value, path.dirname(file), srcRoot);
      if (to === null) return;
      const why = boundaryViolation(from, to);
      if (why) context.report({ node: node.source, messageId: 'crossing', data: { why, source: node.source.value } });
    };
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    };
  },
};

export default { rules: { 'import-boundaries': importBoundaries } };
