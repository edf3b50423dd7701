// The work area's chunk is fetched only once the first screen is on the display,
// so its parse and evaluation never stand between starting the app and seeing it.
type WorkbenchModule = typeof import('./Workbench');

let painted: () => void = () => {};
const firstScreen = new Promise<void>((resolve) => {
  painted = resolve;
});
let loading: Promise<WorkbenchModule> | null = null;
let mounted: () => void = () => {};
const onScreen = new Promise<void>((resolve) => {
  mounted = resolve;
});

/** Says the first screen has been painted; loads waiting on it go ahead. */
export function firstScreenPainted(): void {
  performance.mark('talvu:first-screen');
  painted();
}

/** The work area's module, loaded once, after the first screen was painted. */
export function loadWorkbench(): Promise<WorkbenchModule> {
  loading ??= firstScreen.then(() => import('./Workbench'));
  return loading;
}

/** Says the work area has mounted, its notices' host among it. */
export function workbenchMounted(): void {
  mounted();
}

/**
 * The work area's module once it has mounted: operations that may show a notice
 * (opening a project whose files cannot be read) wait for it, or the notice
 * would go out before anything shows notices.
 */
export function mountedWorkbench(): Promise<WorkbenchModule> {
  return onScreen.then(loadWorkbench);
}
