// Operations the root owns and hands to the screens that need them (the
// onboarding wizard among them), without those screens importing the root.
import { createContext, useContext } from 'react';

export interface AppOps {
  defaultShell: string;
  openProject: (path: string) => Promise<void>;
  pickFolder: () => Promise<string | null>;
}

export const AppOpsContext = createContext<AppOps>({
  defaultShell: '',
  openProject: async () => {},
  pickFolder: async () => null,
});

export const useAppOps = () => useContext(AppOpsContext);
