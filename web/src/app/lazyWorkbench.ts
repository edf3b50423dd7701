// The work area's chunk is fetched only once the first screen is on the display,
// so its parse and evaluation never stand between starting the app and seeing it.
type WorkbenchModule = typeof import('./Workbench');

let painted: () => void = () => {};
const firstScreen = new Promise<void>((resolve) => {
  painted = resolve;
});
let loading: Promise<WorkbenchModule> | null = null;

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
